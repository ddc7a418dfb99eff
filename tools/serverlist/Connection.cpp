/*
 * Turns the tool's options into the fixed-size record that describes a connection, either to an
 * SQLite file or to a PostgreSQL server. The constructor does the validation and throws UsageError
 * for options that cannot be used, so the other methods work on a filled record. CheckBeforeLoad
 * is a separate step because it looks at the disk. The describing methods build their texts from
 * the record and leave the password out, and the destructor overwrites it.
 */
#include "Connection.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "OsCalls.h"
#include "ToolError.h"

namespace serverlist {

namespace {

// Copies text into a connection field, or refuses it naming what it is.
void SetField(char (&field)[32], const std::string& text, const std::string& what,
              const std::string& advice) {
  // Too long a text is refused and not cut, since a shortened name or path would mean something
  // else. kMaxConnectText must stay below the field's 32 bytes, so that a zero from the memset
  // ends the text.
  if (text.size() > kMaxConnectText) {
    throw UsageError(what + " is " + std::to_string(text.size()) + " bytes, but the component takes at most " +
                     std::to_string(kMaxConnectText) + advice);
  }
  // Code that reads the field as a C string, as Describe does, would stop at an embedded NUL.
  if (text.find('\0') != std::string::npos) throw UsageError(what + " holds a NUL byte");
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size());
}

// Accepts digits alone: "54x" fails because parsing stops before the end, and a sign, a space or
// an overflow fails too. value may already be changed when false is returned, as it is for "54x".
bool ParseNumber(const std::string& text, unsigned long& value) {
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// "HOST:PORT" with HOST a dotted IPv4 address or localhost.
void ParseServer(const std::string& server, uint8_t (&address)[4], uint16_t& port) {
  size_t colon = server.rfind(':');
  if (colon == std::string::npos) {
    throw UsageError("--postgres: expected HOST:PORT, got '" + server + "'");
  }
  std::string host = server.substr(0, colon);
  // Replaced by hand, as no resolver is asked here; other host names are refused below.
  if (host == "localhost") host = "127.0.0.1";
  // CLI11's validator returns an empty string for a valid address. The loop below relies on it for
  // four parts that each fit a byte, and so ignores ParseNumber's result.
  if (!CLI::ValidIPV4(host).empty()) {
    throw UsageError("--postgres: '" + host +
                     "' is not an IPv4 address (the component takes the four numbers of one)");
  }
  unsigned long number = 0;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = host.find('.', start);
    ParseNumber(host.substr(start, dot - start), number);
    address[i] = static_cast<uint8_t>(number);
    start = dot + 1;
  }
  // number still holds the last address part, so the parse has to come before the range tests.
  // 70000 parses and is then refused by the range.
  if (!ParseNumber(server.substr(colon + 1), number) || number == 0 || number > 65535) {
    throw UsageError("--postgres: the port must be a number from 1 to 65535, got '" +
                     server.substr(colon + 1) + "'");
  }
  port = static_cast<uint16_t>(number);
}

// Reads the bytes in the order they lie in memory, which is how the constructor stored them, so
// the text does not depend on the machine's byte order.
std::string AddressText(const tagDataBaseInfo& record) {
  uint8_t bytes[4];
  std::memcpy(bytes, &record.DataBaseAddr, sizeof bytes);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace

Connection::Connection(const ConnectionOptions& options)
    : passwordVariable_(options.passwordVariable) {
  // An empty postgres option selects SQLite; the address and port are then not set here.
  if (options.postgres.empty()) {
    if (!options.database.empty() || !options.user.empty()) {
      throw UsageError("--database and --user belong to --postgres HOST:PORT");
    }
    if (options.sqlite.empty()) throw UsageError("--sqlite: the file name is empty");
    // ConnectText3 holds the file path for SQLite and the database name for PostgreSQL.
    SetField(record_.ConnectText3, options.sqlite, "--sqlite: the path '" + options.sqlite + "'",
             ": use a shorter relative path, for example by running the tool from the file's directory");
    return;
  }

  uint8_t address[4];
  ParseServer(options.postgres, address, record_.DataBasePort);
  std::memcpy(&record_.DataBaseAddr, address, sizeof address);
  if (options.database.empty()) throw UsageError("--postgres needs --database NAME");
  if (options.user.empty()) throw UsageError("--postgres needs --user NAME");
  SetField(record_.ConnectText3, options.database, "--database", "");
  SetField(record_.ConnectText1, options.user, "--user", "");

  std::string password;
  // The variable takes precedence over the prompt, and one that is set but empty counts as an
  // empty password.
  if (const char* fromEnvironment = std::getenv(passwordVariable_.c_str())) {
    password = fromEnvironment;
  } else {
    os::ReadSecretFromTerminal("password for " + options.user + ": ", password);
  }
  // The advice names the variable, never the value.
  SetField(record_.ConnectText2, password, "the password (from " + passwordVariable_ + " or the terminal)", "");
  std::fill(password.begin(), password.end(), '\0');
}

Connection::~Connection() {
  // volatile keeps the compiler from dropping writes to an object that is about to disappear.
  volatile char* secret = record_.ConnectText2;
  for (size_t i = 0; i < sizeof record_.ConnectText2; ++i) secret[i] = '\0';
}

std::string Connection::Describe() const {
  if (IsSqlite()) return std::string("sqlite ") + record_.ConnectText3;
  return "postgres " + AddressText(record_) + ":" + std::to_string(record_.DataBasePort) +
         " database " + record_.ConnectText3 + " user " + record_.ConnectText1;
}

// The password is referred to by the name of its variable, so the advice can be printed or logged
// without revealing it.
std::string Connection::WhatToCheck(const std::string& libraryDirectory) const {
  std::string component = "the database component " + os::LibraryFileName("Corvath") + " is in " +
                          (libraryDirectory.empty() ? std::string("the list center's directory")
                                                    : libraryDirectory);
  if (IsSqlite()) {
    return "check that " + component + ", that " + record_.ConnectText3 +
           " is a catalogue made by 'serverlist create-sample' (its tables and the eleven "
           "procedure views), and the trace lines above for a database error";
  }
  return "check that " + component + ", that a PostgreSQL server listens on " + AddressText(record_) +
         ":" + std::to_string(record_.DataBasePort) + ", that user " + record_.ConnectText1 +
         " may log in to database " + record_.ConnectText3 + " with the password from " +
         passwordVariable_ + ", that the catalogue functions are installed, and the trace lines above";
}

void Connection::CheckBeforeLoad() const {
  // A PostgreSQL connection has no file to look for.
  if (!IsSqlite()) return;
  std::error_code error;
  // The error_code overload returns false and does not throw when the path cannot be examined, so
  // that case gets the same message as a missing file or a directory.
  if (!std::filesystem::is_regular_file(record_.ConnectText3, error)) {
    throw ToolError(std::string("no catalogue file ") + record_.ConnectText3 +
                    " (create the sample with 'serverlist create-sample', or name one with --sqlite FILE)");
  }
}

}  // namespace serverlist
