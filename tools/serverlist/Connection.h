// Connection.h: where the catalogue comes from, as the tool's options describe it, and
// the tagDataBaseInfo record that LoadServerList receives for it.
//
// SQLite: DataBasePort 0 and ConnectText3 the file path, relative to the working
// directory or absolute. PostgreSQL: the IPv4 address in network order and the port,
// ConnectText3 the database, ConnectText1 the user, ConnectText2 the password. Each text
// must fit its 32-byte field with its NUL; the component cannot take more, so a longer
// text is refused here instead of being cut.
//
// The password never comes from the command line: it is read from an environment
// variable or asked on the terminal without echo. It is kept only in the record, is
// never printed, and is wiped when the connection is destroyed.

#ifndef SERVERLIST_CONNECTION_H
#define SERVERLIST_CONNECTION_H

#include <string>

#include "ListRecords.h"

namespace serverlist {

// What the options said, before any check.
struct ConnectionOptions {
  std::string sqlite = "sample.db";  // --sqlite FILE; ignored when postgres is set
  std::string postgres;              // --postgres HOST:PORT
  std::string database;              // --database NAME
  std::string user;                  // --user NAME
  std::string passwordVariable = "SERVERLIST_PASSWORD";  // --password-env NAME
};

// The longest text a connection field takes, in bytes, without its NUL.
constexpr size_t kMaxConnectText = sizeof(tagDataBaseInfo::ConnectText1) - 1;

class Connection {
 public:
  // Checks the options and fills the record. For PostgreSQL the password is read from
  // the environment variable, or asked on the terminal when the variable is not set;
  // with neither, the password is empty. Throws UsageError naming the option at fault.
  explicit Connection(const ConnectionOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The record for LoadServerList.
  const tagDataBaseInfo& Record() const { return record_; }

  bool IsSqlite() const { return record_.DataBasePort == 0; }

  // A short description without the password: "sqlite sample.db" or
  // "postgres 127.0.0.1:5432 database catalogue user reader".
  std::string Describe() const;

  // What a person should check when a load through this connection fails, given the
  // directory that holds the list center library.
  std::string WhatToCheck(const std::string& libraryDirectory) const;

  // Throws ToolError when a load cannot work for a reason the tool can see itself: a
  // SQLite file that does not exist.
  void CheckBeforeLoad() const;

 private:
  tagDataBaseInfo record_{};
  std::string passwordVariable_;
};

}  // namespace serverlist

#endif  // SERVERLIST_CONNECTION_H
