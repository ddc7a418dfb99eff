// catalogue_server_host: runs one command with the sample catalogue served for it, so that
// a Windows program under wine can load from a real server database through wine's odbc32,
// which hands its calls to this machine's unixODBC.
//
//   catalogue_server_host [--odbc-for PROGRAM] COMMAND [ARGUMENT...]
//
// It starts a throwaway PostgreSQL server on 127.0.0.1 (support/PostgresServer.h), makes
// the catalogue with its sample there, registers the PostgreSQL ODBC driver in a throwaway
// ODBC directory (support/OdbcDriver.h), and runs COMMAND with CORVATH_ODBC set to the
// driver's template and the login in SLC_ODBC_TEST_PORT, SLC_ODBC_TEST_DATABASE,
// SLC_ODBC_TEST_USER and SLC_ODBC_TEST_PASSWORD. It stops the server afterwards and exits
// with the command's status (1 when the server or the catalogue could not be made).
//
// The driver registered is the one built for the architecture of PROGRAM, the wine loader
// that runs the Windows program (its odbc32 hands the calls to the unixODBC of its own
// architecture): the i386 driver for wine's 32-bit side. Without --odbc-for, this
// program's own.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/OdbcDriver.h"
#include "support/PostgresServer.h"

int main(int argc, char** argv) {
  std::string driverFor = "/proc/self/exe";
  int command = 1;
  if (argc > 2 && std::strcmp(argv[1], "--odbc-for") == 0) {
    driverFor = argv[2];
    command = 3;
  }
  if (command >= argc) {
    std::fprintf(stderr,
                 "usage: catalogue_server_host [--odbc-for PROGRAM] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  try {
    dbtest::PostgresServer server;
    const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "windows_odbc");
    const std::string odbc = dbtest::OdbcPostgresTemplate(driverFor);
    ::setenv("CORVATH_ODBC", odbc.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_PORT", std::to_string(server.Port()).c_str(), 1);
    ::setenv("SLC_ODBC_TEST_DATABASE", login.database.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_USER", login.user.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_PASSWORD", login.password.c_str(), 1);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      ::execvp(argv[command], argv + command);
      std::perror(argv[command]);
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
      std::perror("catalogue_server_host");
      return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "catalogue_server_host: %s\n", error.what());
    return 1;
  }
}
