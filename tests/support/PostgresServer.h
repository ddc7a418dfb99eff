// PostgresServer.h: a throwaway PostgreSQL server for tests.
//
// Constructing one runs initdb in a fresh temporary directory and starts the server on
// 127.0.0.1, on a free port, with no Unix socket and with password (scram-sha-256)
// authentication for every connection, so a wrong password is really refused. Its
// superuser has a random password made for this run. When the test program runs as root,
// which initdb refuses, initdb and the server run as the unprivileged user "postgres"
// (the Debian package makes it) or, without it, "nobody". The destructor stops the
// server and removes its directory, also after failed tests; if the test program dies
// instead, the server is told to quit by the system (parent-death signal).
//
// The binaries are found with pg_config --bindir, else under /usr/lib/postgresql/*/bin.
// A server that cannot be started is a test failure (std::runtime_error with the
// server's log), never a skip.
//
// Typical use, with one server for the whole test program:
//
//   dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
//   dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "loading_test");
//   database->SetConnection(server.Address(), server.Port(), login.database.c_str(),
//                           login.user.c_str(), login.password.c_str());
//
// A test program holding several tests that share a server should run as one process
// (add_test on the whole program rather than one process per test).
//
// Programs that use it link slc_database_test_support.

#ifndef SERVERLISTCENTER_TESTS_POSTGRESSERVER_H
#define SERVERLISTCENTER_TESTS_POSTGRESSERVER_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/TempDirectory.h"

namespace dbtest {

// What a client needs to log in to one database.
struct PostgresLogin {
  std::string database;
  std::string user;
  std::string password;
};

class PostgresServer {
 public:
  // Starts the server. Throws std::runtime_error saying why it could not.
  PostgresServer();
  // Stops the server (fast shutdown) and removes its files.
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  const char* Address() const { return "127.0.0.1"; }
  uint16_t Port() const { return port_; }

  // The superuser's login to database.
  PostgresLogin Admin(const std::string& database = "postgres") const;

  // Runs sql (any number of statements, as psql would) in database as the superuser,
  // with UTF-8 client encoding. Throws std::runtime_error with the server's message.
  void Execute(const std::string& database, const std::string& sql) const;

  // Creates an empty database.
  void CreateDatabase(const std::string& name) const;

  // Creates a login role with a fresh random password, granted memberOf unless empty,
  // and returns its login to database.
  PostgresLogin CreateLogin(const std::string& database, const std::string& user,
                            const std::string& memberOf) const;

  // Stops the server with a fast shutdown: open sessions end with an error, as when a
  // database server goes down under its clients. Its files stay.
  void Stop();

  // Starts a stopped server again on the port it had. Throws std::runtime_error with the
  // server's log when it does not come up.
  void Restart();

 private:
  // Starts the server on port (0: a free one). False, with the log, when it does not come up.
  bool StartOnce(std::string& log, uint16_t port = 0);

  TempDirectory directory_;  // data directory and logs; removed last
  std::string binaries_;     // the directory of initdb and postgres
  std::string adminPassword_;
  uid_t uid_ = 0;  // who runs initdb and the server
  gid_t gid_ = 0;
  bool dropPrivileges_ = false;  // true when the test program runs as root
  uint16_t port_ = 0;
  pid_t serverPid_ = -1;  // the postmaster, or -1
};

// The server of this test program: started on the first call, stopped when the program
// ends. A failure to start is rethrown on every call.
PostgresServer& SharedPostgresServer();

// Makes database on server with the catalogue's tables and PostgreSQL procedures (and
// the sample when withSample is set), and a new login role that holds only the read-only
// role serverlist_reader. Returns that role's login.
PostgresLogin CreatePostgresCatalogue(const PostgresServer& server, const std::string& database,
                                      bool withSample = true);

// A TCP port on 127.0.0.1 that was free a moment ago: nothing listens on it.
uint16_t FreeLoopbackPort();

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_POSTGRESSERVER_H
