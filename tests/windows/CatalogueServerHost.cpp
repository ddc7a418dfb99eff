// catalogue_server_host: runs one command with the sample catalogue served for it, so that
// a Windows program under wine can load from a real server database through wine's odbc32,
// which hands its calls to this machine's unixODBC.
//
//   catalogue_server_host COMMAND [ARGUMENT...]
//
// It starts a throwaway PostgreSQL server on 127.0.0.1 (support/PostgresServer.h), makes
// the catalogue with its sample there, registers the PostgreSQL ODBC driver in a throwaway
// ODBC directory (support/OdbcDriver.h), and runs COMMAND with CORVATH_ODBC set to the
// driver's template and the login in SLC_ODBC_TEST_PORT, SLC_ODBC_TEST_DATABASE,
// SLC_ODBC_TEST_USER and SLC_ODBC_TEST_PASSWORD. It stops the server afterwards and exits
// with the command's status (1 when the server or the catalogue could not be made).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/OdbcDriver.h"
#include "support/PostgresServer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: catalogue_server_host COMMAND [ARGUMENT...]\n");
    return 2;
  }
  try {
    dbtest::PostgresServer server;
    const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "windows_odbc");
    const std::string odbc = dbtest::OdbcPostgresTemplate();
    ::setenv("CORVATH_ODBC", odbc.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_PORT", std::to_string(server.Port()).c_str(), 1);
    ::setenv("SLC_ODBC_TEST_DATABASE", login.database.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_USER", login.user.c_str(), 1);
    ::setenv("SLC_ODBC_TEST_PASSWORD", login.password.c_str(), 1);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      ::execvp(argv[1], argv + 1);
      std::perror(argv[1]);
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
