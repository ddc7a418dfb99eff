/*
 * Runs a private PostgreSQL server as a child process and prepares databases and logins on it
 * through libpq. The constructor finds the binaries, picks the user to run as, lets initdb fill
 * the data directory and then tries StartOnce until a port works. Spawn and WaitFor handle both
 * child processes, while serverPid_ and port_ carry the server's state between StartOnce, Stop and
 * Restart. SQL goes through Execute, which opens a new superuser connection for each call, so it
 * needs a running server but keeps no session between calls.
 */
#include "support/PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "SqlIdentifier.h"
#include "support/SqliteCatalogue.h"

namespace dbtest {

namespace {

constexpr const char* kAdminUser = "slc_admin";

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool HasServerBinaries(const std::string& directory) {
  // The empty test matters: without it, an empty name would probe /initdb and /postgres in the
  // root directory.
  return !directory.empty() && IsExecutable(directory + "/initdb") &&
         IsExecutable(directory + "/postgres");
}

std::string FindBinaries() {
  // pg_config belongs to the client package and may name a directory without a server.
  if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[4096] = {};
    bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string directory = read ? std::string(line) : std::string();
    // fgets keeps the line's newline, which would otherwise become part of the path.
    while (!directory.empty() && (directory.back() == '\n' || directory.back() == '\r')) {
      directory.pop_back();
    }
    if (HasServerBinaries(directory)) return directory;
  }
  glob_t found;
  std::vector<std::string> candidates;
  if (::glob("/usr/lib/postgresql/*/bin", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) candidates.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  // The newest version first: /usr/lib/postgresql/15 before /usr/lib/postgresql/13.
  std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  });
  for (const std::string& directory : candidates) {
    if (HasServerBinaries(directory)) return directory;
  }
  throw std::runtime_error(
      "no PostgreSQL server binaries (initdb, postgres) found: install the Debian package "
      "postgresql");
}

std::string RandomText(size_t length) {
  // Holds only letters and digits, so CreateLogin can put the text between SQL quotes without
  // escaping.
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device source;
  // The bounds are inclusive and sizeof counts the closing null: 57 characters give sizeof 58, so
  // the last index is 56.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(source)];
  return text;
}

uint16_t FindFreePort() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) throw std::runtime_error("cannot make a socket to find a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. The socket is closed
  // before returning, so the port is not reserved.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(sock);
    throw std::runtime_error("cannot find a free port on 127.0.0.1");
  }
  ::close(sock);
  return ntohs(address.sin_port);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Starts argv[0] with argv, its output into logPath, as uid/gid when dropPrivileges is
// set. The child is told to quit (quitSignal) when the test program dies.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath,
            const std::string& workingDirectory, bool dropPrivileges, uid_t uid, gid_t gid,
            int quitSignal) {
  // Everything the child needs is made before fork: after it, only system calls.
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until execv has read
  // them.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // O_TRUNC makes each start begin a new log. Close-on-exec applies to this descriptor, not to the
  // copies that dup2 makes for the child's output.
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot write " + logPath);
  if (dropPrivileges && ::fchown(log, uid, gid) != 0) {
    ::close(log);
    throw std::runtime_error("cannot hand " + logPath + " to the server's user");
  }
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  // The child leaves through _exit, so it neither runs the test program's exit handlers nor
  // flushes its copied stdio buffers. The status names the step that failed: 126 the change of
  // user, 125 a parent already gone, 124 the directory, 127 the exec.
  if (pid == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (dropPrivileges && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    // Set after the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, quitSignal);
    // The parent may have died between fork and prctl, in which case no death signal would ever
    // come. A changed parent id reveals that.
    if (::getppid() != parent) ::_exit(125);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(124);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log);
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Waits for pid for at most timeout; true with its status when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    // waitpid reports an error when there is no such child to wait for, and polling on would only
    // use up the timeout.
    if (done < 0) return true;
    // Tested after waitpid, so even a zero timeout looks at the process once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// libpq returns an object for a failed connection too, and that also has to go through PQfinish.
struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

// Replaces libpq's default processor, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

Connection ConnectAs(const PostgresLogin& login, uint16_t port) {
  std::string portText = std::to_string(port);
  // Keywords and values are parallel arrays, both ended by a null pointer; an entry added to one
  // needs its partner at the same place in the other. The final 0 in the call keeps libpq from
  // expanding a database name containing "=" as a connection string.
  const char* keywords[] = {
      "hostaddr",        "port", "dbname", "user", "password", "client_encoding",
      "connect_timeout", nullptr};
  const char* values[] = {"127.0.0.1",
                          portText.c_str(),
                          login.database.c_str(),
                          login.user.c_str(),
                          login.password.c_str(),
                          "UTF8",
                          "10",
                          nullptr};
  Connection connection(PQconnectdbParams(keywords, values, 0));
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error("cannot connect to the test server as " + login.user + ": " +
                             (connection ? PQerrorMessage(connection.get()) : "out of memory"));
  }
  PQsetNoticeProcessor(connection.get(), IgnoreNotice, nullptr);
  return connection;
}

}  // namespace

uint16_t FreeLoopbackPort() { return FindFreePort(); }

PostgresServer::PostgresServer() : binaries_(FindBinaries()), adminPassword_(RandomText(24)) {
  uid_ = ::geteuid();
  gid_ = ::getegid();
  if (uid_ == 0) {
    // getpwnam returns static storage that a later call may overwrite, so the two ids are copied
    // out at once.
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) user = ::getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    dropPrivileges_ = true;
    // The unprivileged user must be able to create the data directory in here.
    if (::chown(directory_.Path().c_str(), uid_, gid_) != 0) {
      throw std::runtime_error("cannot hand " + directory_.Path() + " to the server's user");
    }
  }

  std::string passwordFile = directory_.File("password");
  {
    // A file keeps the password out of initdb's argument list, which other users could see. Mode
    // 0600 limits it to its owner, hence the fchown to the user that initdb runs as.
    int fd = ::open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + passwordFile);
    std::string line = adminPassword_ + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    bool handed = !dropPrivileges_ || ::fchown(fd, uid_, gid_) == 0;
    ::close(fd);
    if (!written || !handed) throw std::runtime_error("cannot write " + passwordFile);
  }
  std::string initdbLog = directory_.File("initdb.log");
  pid_t initdb = Spawn(
      {binaries_ + "/initdb", "-D", directory_.File("data"), "-U", kAdminUser,
       "--pwfile=" + passwordFile, "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
      initdbLog, directory_.Path(), dropPrivileges_, uid_, gid_, SIGKILL);
  int status = 0;
  // The destructor does not run when a constructor throws, so the child is killed and reaped here.
  if (!WaitFor(initdb, std::chrono::minutes(2), status)) {
    ::kill(initdb, SIGKILL);
    ::waitpid(initdb, &status, 0);
    throw std::runtime_error("initdb did not finish:\n" + ReadWholeFile(initdbLog));
  }
  ::unlink(passwordFile.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("initdb failed:\n" + ReadWholeFile(initdbLog));
  }

  // Another program may take the free port between the test and the bind; try again.
  std::string log;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt passes no port and so picks a new free one.
    if (StartOnce(log)) return;
  }
  throw std::runtime_error("the PostgreSQL test server did not start:\n" + log);
}

bool PostgresServer::StartOnce(std::string& log, uint16_t port) {
  port_ = port != 0 ? port : FreeLoopbackPort();
  std::string logPath = directory_.File("server.log");
  // The settings that turn off flushing trade crash safety for speed. The empty
  // unix_socket_directories leaves TCP as the only way in. SIGQUIT makes the postmaster shut down
  // immediately if the test program dies.
  serverPid_ = Spawn(
      {binaries_ + "/postgres", "-D", directory_.File("data"), "-c", "listen_addresses=127.0.0.1",
       "-c", "port=" + std::to_string(port_), "-c", "unix_socket_directories=", "-c", "fsync=off",
       "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=40"},
      logPath, directory_.Path(), dropPrivileges_, uid_, gid_, SIGQUIT);
  std::string portText = std::to_string(port_);
  // No user or password is given: PQpingParams reports whether the server accepts connections
  // without needing a valid login.
  const char* keywords[] = {"hostaddr", "port", "dbname", "connect_timeout", nullptr};
  const char* values[] = {"127.0.0.1", portText.c_str(), "postgres", "2", nullptr};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // The server ended by itself, for example because the port was taken. It is reaped now, so the
    // pid is cleared to keep Stop from signalling an unrelated process.
    if (::waitpid(serverPid_, &status, WNOHANG) == serverPid_) {
      serverPid_ = -1;
      log = ReadWholeFile(logPath);
      return false;
    }
    if (PQpingParams(keywords, values, 0) == PQPING_OK) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  log = ReadWholeFile(logPath);
  Stop();
  return false;
}

void PostgresServer::Stop() {
  // Makes a repeated call harmless, as when the destructor follows an explicit Stop.
  if (serverPid_ <= 0) return;
  int status;
  ::kill(serverPid_, SIGINT);  // fast shutdown: ends sessions, writes a checkpoint
  // Escalates from fast shutdown to immediate shutdown after 30 seconds, and to SIGKILL after 10
  // more.
  if (!WaitFor(serverPid_, std::chrono::seconds(30), status)) {
    ::kill(serverPid_, SIGQUIT);
    if (!WaitFor(serverPid_, std::chrono::seconds(10), status)) {
      ::kill(serverPid_, SIGKILL);
      ::waitpid(serverPid_, &status, 0);
    }
  }
  // port_ is left as it is, because Restart needs it.
  serverPid_ = -1;
}

void PostgresServer::Restart() {
  if (serverPid_ > 0) return;
  std::string log;
  // One attempt only: the port must stay the same for clients that hold it, so there is no other
  // to try.
  if (!StartOnce(log, port_))
    throw std::runtime_error("the PostgreSQL test server did not restart:\n" + log);
}

PostgresServer::~PostgresServer() { Stop(); }

PostgresLogin PostgresServer::Admin(const std::string& database) const {
  return PostgresLogin{database, kAdminUser, adminPassword_};
}

void PostgresServer::Execute(const std::string& database, const std::string& sql) const {
  Connection connection = ConnectAs(Admin(database), port_);
  // PQexec runs the statements as one transaction unless sql has its own transaction commands. It
  // stops at the first error and returns the last result, so one status check covers them all.
  PGresult* result = PQexec(connection.get(), sql.c_str());
  ExecStatusType status = PQresultStatus(result);
  // Copied before PQclear frees the result that owns the message.
  std::string message = PQresultErrorMessage(result);
  PQclear(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error("SQL failed in database " + database + ": " + message);
  }
}

void PostgresServer::CreateDatabase(const std::string& name) const {
  // Sent alone, since CREATE DATABASE cannot run inside a transaction block, which further
  // statements in the string would bring about.
  Execute("postgres", "CREATE DATABASE " + QuoteIdentifier(name));
}

PostgresLogin PostgresServer::CreateLogin(const std::string& database, const std::string& user,
                                          const std::string& memberOf) const {
  PostgresLogin login{database, user, RandomText(20)};
  // Roles belong to the whole server, not to one database, so a user name can be created only once
  // per server.
  std::string sql =
      "CREATE ROLE " + QuoteIdentifier(user) + " LOGIN PASSWORD '" + login.password + "'";
  if (!memberOf.empty()) sql += " IN ROLE " + QuoteIdentifier(memberOf);
  Execute("postgres", sql);
  return login;
}

PostgresServer& SharedPostgresServer() {
  static std::unique_ptr<PostgresServer> server;
  static std::string failure;
  // The stored message prevents a second attempt, so later tests fail at once instead of waiting
  // through another start.
  if (!server && failure.empty()) {
    try {
      server.reset(new PostgresServer());
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (!server) throw std::runtime_error(failure);
  return *server;
}

PostgresLogin CreatePostgresCatalogue(const PostgresServer& server, const std::string& database,
                                      bool withSample) {
  server.CreateDatabase(database);
  std::string sql =
      ReadCatalogueFile("schema.sql") + "\n" + ReadCatalogueFile("postgres/procedures.sql");
  if (withSample) sql += "\n" + ReadCatalogueFile("sample.sql");
  server.Execute(database, sql);
  // Comes last because IN ROLE needs serverlist_reader to exist by then. Database "loading_test"
  // gets the login "loading_test_reader".
  return server.CreateLogin(database, database + "_reader", "serverlist_reader");
}

}  // namespace dbtest
