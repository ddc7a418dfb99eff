/*
 * Turns the tool's connection options into a checked tagDataBaseInfo record, and describes that
 * record in messages and JSON without the password. The constructor takes one of two paths: a
 * SQLite file leaves the port at 0, which is what IsSqlite tests, while a server sets a port from
 * 1 to 65535. A SQLite record holds only the file name, so a load needs CheckBeforeLoad first and
 * then a DirectoryScope alive around it, which passes the directory through the process
 * environment.
 */
#include "host/Connection.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/OsCalls.h"
#include "host/ToolError.h"

namespace serverlist {

namespace {

// The database component's setting: where it opens a relative SQLite file name.
constexpr const char* kSqliteDirectoryVariable = "CORVATH_SQLITE_DIR";

// Copies text into a connection field, or refuses it naming what it is.
void SetField(char (&field)[32], const std::string& text, const std::string& what,
              const std::string& advice) {
  // The limit leaves room for the NUL: 31 bytes fit the 32-byte field, and 32 are refused.
  if (text.size() > kMaxConnectText) {
    throw UsageError(what + " is " + std::to_string(text.size()) +
                     " bytes, but the component takes at most " + std::to_string(kMaxConnectText) +
                     advice);
  }
  // A reader of the field stops at the first NUL, so a text with one inside would be silently cut.
  if (text.find('\0') != std::string::npos) throw UsageError(what + " holds a NUL byte");
  // Clearing the whole field first provides the closing NUL, which Describe and SourceJson rely on
  // when they read the fields as C strings.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size());
}

bool ParseNumber(const std::string& text, unsigned long& value) {
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "5432x" stops at the x, so ptr is not end and the answer is
  // false. A sign, a leading space or an overflow fails as well.
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The port a server address names when it names none: PostgreSQL's own.
constexpr uint16_t kDefaultPort = 5432;

// "HOST[:PORT]": HOST an IPv4 address or a host name, resolved here to its IPv4 address
// (the component takes the four numbers of one); PORT 5432 when left out. Returns HOST.
std::string ParseServer(const std::string& server, uint8_t (&address)[4], uint16_t& port) {
  size_t colon = server.find(':');
  // One colon separates the port, so a second one can only come from an IPv6 address such as
  // "::1".
  if (colon != std::string::npos && server.find(':', colon + 1) != std::string::npos) {
    throw UsageError("--postgres: '" + server +
                     "' is an IPv6 address; the component takes an IPv4 address, or a host "
                     "name that has one");
  }
  // Without a colon the count is npos and takes the whole text: "db" and "db:5433" both give "db",
  // while ":5433" gives an empty host and is refused.
  std::string host = server.substr(0, colon);
  if (host.empty()) throw UsageError("--postgres: expected HOST[:PORT], got '" + server + "'");
  port = kDefaultPort;
  if (colon != std::string::npos) {
    unsigned long number = 0;
    // Port 0 must not pass, since IsSqlite would then take the server for a file. The upper bound
    // keeps the cast below exact: 65536 would wrap to 0. "db:" leaves an empty text, which
    // ParseNumber refuses.
    if (!ParseNumber(server.substr(colon + 1), number) || number == 0 || number > 65535) {
      throw UsageError("--postgres: the port must be a number from 1 to 65535, got '" +
                       server.substr(colon + 1) + "'");
    }
    port = static_cast<uint16_t>(number);
  }
  std::string reason;
  if (!os::ResolveIPv4(host, address, reason)) {
    throw ToolError("--postgres: cannot find an IPv4 address of '" + host + "': " + reason);
  }
  return host;
}

}  // namespace

Connection::Connection(const ConnectionOptions& options)
    : passwordVariable_(options.passwordVariable) {
  if (options.postgres.empty()) {
    if (!options.database.empty() || !options.user.empty()) {
      throw UsageError("--database and --user belong to --postgres HOST[:PORT]");
    }
    if (options.sqlite.empty()) throw UsageError("--sqlite: the file name is empty");
    // SetField checks the file name alone; this test also covers the directory part.
    if (options.sqlite.find('\0') != std::string::npos)
      throw UsageError("--sqlite holds a NUL byte");
    sqlitePath_ = options.sqlite;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(options.sqlite, error);
    if (error)
      throw ToolError("--sqlite: cannot tell where " + options.sqlite + " is: " + error.message());
    // "dir/" and "dir/." name the directory itself, which is refused before a load.
    std::string name = absolute.filename().string();
    if (name.empty() || name == "." || name == "..") name = options.sqlite;
    // Run from /work, "data/cat.db" gives the name cat.db and the directory /work/data.
    sqliteDirectory_ = absolute.parent_path();
    SetField(record_.ConnectText3, name, "--sqlite: the file name '" + name + "'",
             ": give the file a shorter name, or link it under one");
    // DataBasePort still holds the 0 from the record's initialiser, which marks the record as
    // SQLite.
    return;
  }

  uint8_t address[4];
  serverHost_ = ParseServer(options.postgres, address, record_.DataBasePort);
  std::memcpy(&record_.DataBaseAddr, address, sizeof address);
  if (options.database.empty()) throw UsageError("--postgres needs --database NAME");
  if (options.user.empty()) throw UsageError("--postgres needs --user NAME");
  SetField(record_.ConnectText3, options.database, "--database", "");
  SetField(record_.ConnectText1, options.user, "--user", "");

  // The password comes last, so a bad server, database or user is reported before the operator is
  // asked to type anything.
  std::string password;
  // A variable that is set but empty counts as an empty password and brings up no prompt.
  if (const char* fromEnvironment = std::getenv(passwordVariable_.c_str())) {
    password = fromEnvironment;
  } else if (!os::ReadSecretFromTerminal("password for " + options.user + ": ", password)) {
    throw UsageError(passwordVariable_ + " is not set and there is no terminal to ask on");
  }
  // The advice names the variable, never the value.
  SetField(record_.ConnectText2, password,
           "the password (from " + passwordVariable_ + " or the terminal)", "");
  std::fill(password.begin(), password.end(), '\0');
}

Connection::~Connection() {
  // Through volatile the writes must happen; the compiler could otherwise drop stores to an object
  // that is about to end.
  volatile char* secret = record_.ConnectText2;
  for (size_t i = 0; i < sizeof record_.ConnectText2; ++i) secret[i] = '\0';
}

std::string Connection::AddressText() const {
  uint8_t bytes[4];
  std::memcpy(bytes, &record_.DataBaseAddr, sizeof bytes);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

// A server address goes to ODBC when the database component's own setting names a
// connection string; the tool says which engine so that a message points at the right one.
std::string Connection::ServerEngine() {
  const char* odbc = std::getenv("CORVATH_ODBC");
  return odbc != nullptr && *odbc != '\0' ? "odbc" : "postgres";
}

std::string Connection::Describe() const {
  if (IsSqlite()) return "sqlite " + sqlitePath_;
  const std::string address = AddressText();
  const std::string named = serverHost_ == address ? "" : " (" + address + ")";
  return ServerEngine() + " " + serverHost_ + ":" + std::to_string(record_.DataBasePort) + named +
         " database " + record_.ConnectText3 + " user " + record_.ConnectText1;
}

nlohmann::ordered_json Connection::SourceJson() const {
  if (IsSqlite()) return {{"engine", "sqlite"}, {"database", sqlitePath_}};
  return {{"engine", ServerEngine()},
          {"database", record_.ConnectText3},
          {"address", AddressText()},
          {"port", record_.DataBasePort},
          {"user", record_.ConnectText1}};
}

void Connection::CheckBeforeLoad() const {
  if (!IsSqlite()) return;
  std::error_code error;
  // The same directory and name that the component receives, joined again, so the check looks at
  // the file the load will open.
  std::filesystem::file_status status =
      std::filesystem::status(sqliteDirectory_ / record_.ConnectText3, error);
  // The option's own path is tested too: from /work, "data/" is stored as directory /work/data and
  // name "data/", and the joined path need not exist. This comes before the existence test, which
  // would otherwise report such a directory as missing.
  if (std::filesystem::is_directory(status) || std::filesystem::is_directory(sqlitePath_, error)) {
    throw ToolError(sqlitePath_ +
                    " is a directory, not a catalogue file (name the file with --sqlite FILE)");
  }
  if (!std::filesystem::exists(status)) {
    throw ToolError(
        "no catalogue file " + sqlitePath_ +
        " (create the sample with 'serverlist create-sample', or name one with --sqlite FILE)");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw ToolError(sqlitePath_ + " is not a regular file, so it cannot be a catalogue file");
  }
}

Connection::DirectoryScope::DirectoryScope(const Connection& connection) {
  if (!connection.IsSqlite()) return;
  // The value is copied because setenv may invalidate the pointer from getenv. hadPrevious_ keeps
  // a variable that was set but empty apart from one that was not set, so the destructor knows
  // whether to restore or remove it.
  if (const char* previous = std::getenv(kSqliteDirectoryVariable)) {
    hadPrevious_ = true;
    previous_ = previous;
  }
  ::setenv(kSqliteDirectoryVariable, connection.sqliteDirectory_.c_str(), 1);
  set_ = true;
}

Connection::DirectoryScope::~DirectoryScope() {
  if (!set_) return;
  if (hadPrevious_) {
    ::setenv(kSqliteDirectoryVariable, previous_.c_str(), 1);
  } else {
    ::unsetenv(kSqliteDirectoryVariable);
  }
}

}  // namespace serverlist
