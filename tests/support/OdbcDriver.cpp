#include "support/OdbcDriver.h"

#include <glob.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "support/TempDirectory.h"

namespace dbtest {

namespace {

// The ELF class and machine of a file (bytes 4 and 18-19 of its header), empty when it
// is not an ELF file. A multiarch machine holds one driver per architecture, and only the
// one built for this process's can be loaded into it.
std::array<char, 3> ElfKind(const std::string& path) {
  char header[20] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(header, sizeof header) || std::string(header, 4) != "\177ELF") return {};
  return {header[4], header[18], header[19]};
}

std::string FindDriverLibrary() {
  const std::array<char, 3> own = ElfKind("/proc/self/exe");
  const char* patterns[] = {"/usr/lib/*/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so",
                            "/usr/lib64/psqlodbcw.so", "/usr/lib/psqlodbcw.so"};
  for (const char* pattern : patterns) {
    glob_t found;
    std::string path;
    if (::glob(pattern, 0, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc && path.empty(); ++i) {
        if (ElfKind(found.gl_pathv[i]) == own) path = found.gl_pathv[i];
      }
    }
    ::globfree(&found);
    if (!path.empty()) return path;
  }
  throw std::runtime_error(
      "the PostgreSQL ODBC driver (psqlodbcw.so) for this machine's architecture is not "
      "installed: install the Debian package odbc-postgresql");
}

struct Registration {
  TempDirectory directory;
  std::string templateText;

  Registration() {
    std::string driver = FindDriverLibrary();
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

const std::string& OdbcPostgresTemplate() {
  static Registration registration;
  return registration.templateText;
}

}  // namespace dbtest
