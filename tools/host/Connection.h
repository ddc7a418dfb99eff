// Connection.h: where the catalogue comes from, as the tool's options describe it, and
// the tagDataBaseInfo record that LoadServerList receives for it.
//
// SQLite: DataBasePort 0 and ConnectText3 the file. The field holds 31 bytes, far less
// than a path may take, so ConnectText3 holds the file's name alone and the database
// component is told the file's directory through its setting CORVATH_SQLITE_DIR while a
// DirectoryScope lives. A path of any length works; the file name itself must fit. The
// working directory is never changed.
// PostgreSQL: the IPv4 address in network order (a host name is resolved to it) and the
// port, 5432 unless given, ConnectText3 the database, ConnectText1 the user, ConnectText2
// the password. Each text must fit its 32-byte field
// with its NUL; the component cannot take more, so a longer text is refused here instead
// of being cut.
//
// The password never comes from the command line: it is read from an environment
// variable or asked on the terminal without echo. It is kept only in the record, is
// never printed, and is wiped when the connection is destroyed.

#ifndef SERVERLIST_CONNECTION_H
#define SERVERLIST_CONNECTION_H

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ListRecords.h"

namespace serverlist {

// What the options said, before any check.
struct ConnectionOptions {
  std::string sqlite = "sample.db";  // --sqlite FILE; ignored when postgres is set
  std::string postgres;              // --postgres HOST[:PORT]
  std::string database;              // --database NAME
  std::string user;                  // --user NAME
  std::string passwordVariable = "SERVERLIST_PASSWORD";  // --password-env NAME
};

// The longest text a connection field takes, in bytes, without its NUL.
constexpr size_t kMaxConnectText = sizeof(tagDataBaseInfo::ConnectText1) - 1;

class Connection {
 public:
  // Checks the options and fills the record. For PostgreSQL the password is read from
  // the environment variable, or asked on the terminal when the variable is not set.
  // Throws UsageError naming the option at fault, or saying that there is neither.
  explicit Connection(const ConnectionOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The record for LoadServerList.
  const tagDataBaseInfo& Record() const { return record_; }

  bool IsSqlite() const { return record_.DataBasePort == 0; }

  // The engine that serves a server address: "odbc" when the database component's
  // setting CORVATH_ODBC names a connection string, else "postgres".
  static std::string ServerEngine();

  // A short description without the password: "sqlite sample.db" or
  // "postgres 127.0.0.1:5432 database catalogue user reader", with the address after a
  // host name ("postgres db.example:5432 (10.0.0.5) ..."; "odbc ..." through ODBC).
  std::string Describe() const;

  // The source as JSON: engine, database (the SQLite path as given), and for a server
  // address, port and user. Never the password.
  nlohmann::ordered_json SourceJson() const;

  // DataBaseAddr as the list center formats it for the component: "192.168.1.20".
  std::string AddressText() const;

  // Throws ToolError when a load cannot work for a reason the tool can see itself: a
  // SQLite file that does not exist, or a directory or other non-file in its place.
  void CheckBeforeLoad() const;

  // Makes the record's SQLite file name mean the file while it lives: the database
  // component's setting CORVATH_SQLITE_DIR names the file's directory, and is put back as
  // it was on destruction. Does nothing for PostgreSQL.
  class DirectoryScope {
   public:
    explicit DirectoryScope(const Connection& connection);
    ~DirectoryScope();
    DirectoryScope(const DirectoryScope&) = delete;
    DirectoryScope& operator=(const DirectoryScope&) = delete;

   private:
    bool set_ = false;  // the setting was changed here
    bool hadPrevious_ = false;
    std::string previous_;  // the setting as it was, when it was set
  };

 private:
  tagDataBaseInfo record_{};
  std::string passwordVariable_;
  std::string serverHost_;                 // the server as the option named it, for messages
  std::string sqlitePath_;                 // as the option gave it, for messages
  std::filesystem::path sqliteDirectory_;  // absolute; the file's name is in ConnectText3
};

}  // namespace serverlist

#endif  // SERVERLIST_CONNECTION_H
