/*
 * Finds the psqlodbcw.so whose ELF class and machine match a given program, names it in a private
 * unixODBC configuration and hands out a connection template that uses it. The first successful
 * call of OdbcPostgresTemplate builds the one Registration; later calls compare kinds and return
 * the stored text. The configuration is passed on through environment variables, so a child
 * process sees it only when started after that call.
 */
#include "support/OdbcDriver.h"

#include <glob.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "support/TempDirectory.h"

namespace dbtest {

namespace {

// The ELF class and machine of a file (bytes 4 and 18-19 of its header), empty when it
// is not an ELF file. A multiarch machine holds one driver per architecture, and only the
// one built for the loading process's can be loaded into it.
using ElfKind = std::array<char, 3>;
// A file shorter than 20 bytes fails the read and counts as no ELF file. An x86-64 program gives
// {2, 62, 0}, an i386 one {1, 3, 0}.
ElfKind ElfKindOf(const std::string& path) {
  char header[20] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(header, sizeof header) || std::string(header, 4) != "\177ELF") return {};
  return {header[4], header[18], header[19]};
}

std::string FindDriverLibrary(const ElfKind& wanted, const std::string& program) {
  const char* patterns[] = {"/usr/lib/*/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so",
                            "/usr/lib64/psqlodbcw.so", "/usr/lib/psqlodbcw.so"};
  for (const char* pattern : patterns) {
    glob_t found;
    std::string path;
    if (::glob(pattern, 0, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc && path.empty(); ++i) {
        // Copied into a std::string because globfree releases gl_pathv; a filled path also ends
        // the loop.
        if (ElfKindOf(found.gl_pathv[i]) == wanted) path = found.gl_pathv[i];
      }
    }
    ::globfree(&found);
    if (!path.empty()) return path;
  }
  throw std::runtime_error("the PostgreSQL ODBC driver (psqlodbcw.so) for the architecture of " +
                           program +
                           " is not installed: install the Debian package odbc-postgresql "
                           "of that architecture");
}

struct Registration {
  ElfKind kind;
  // Kept as long as the registration, since the environment variables point into it.
  TempDirectory directory;
  std::string templateText;

  Registration(const ElfKind& driverKind, const std::string& program) : kind(driverKind) {
    std::string driver = FindDriverLibrary(kind, program);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(directory.File("odbcinst.ini"))
        << "[" << kTestOdbcDriver << "]\nDriver=" << driver << "\n";
    std::ofstream(directory.File("odbc.ini")) << "";
    ::setenv("ODBCSYSINI", directory.Path().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", directory.File("odbc.ini").c_str(), 1);
    templateText = std::string("DRIVER={") + kTestOdbcDriver +
                   "};SERVER=$ADDRESS;PORT=$PORT;DATABASE=$DATABASE;UID=$USER;PWD=$PASSWORD";
  }
};

}  // namespace

const std::string& OdbcPostgresTemplate(const std::string& program) {
  static std::unique_ptr<Registration> registration;
  const ElfKind kind = ElfKindOf(program);
  if (kind == ElfKind{}) throw std::runtime_error(program + " is not an ELF program");
  // A constructor that throws leaves the pointer null, so the next call tries again.
  if (registration == nullptr) {
    registration = std::make_unique<Registration>(kind, program);
  } else if (registration->kind != kind) {
    throw std::logic_error("the test ODBC driver is registered for another architecture than " +
                           program + "'s");
  }
  return registration->templateText;
}

}  // namespace dbtest
