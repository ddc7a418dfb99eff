#include "support/OdbcDriver.h"

#include <glob.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "support/TempDirectory.h"

namespace dbtest {

namespace {

std::string FindDriverLibrary() {
  const char* patterns[] = {"/usr/lib/*/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so",
                            "/usr/lib64/psqlodbcw.so", "/usr/lib/psqlodbcw.so"};
  for (const char* pattern : patterns) {
    glob_t found;
    bool any = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    std::string path = any ? found.gl_pathv[0] : "";
    ::globfree(&found);
    if (any) return path;
  }
  throw std::runtime_error(
      "the PostgreSQL ODBC driver (psqlodbcw.so) is not installed: install the Debian "
      "package odbc-postgresql");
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
