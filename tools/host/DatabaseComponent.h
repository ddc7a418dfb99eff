// DatabaseComponent.h: the tool's own database component, made the way the list center
// makes it (libCorvath beside the list center library, else through the system's
// library search; the factory CreateDataBase; IDataBase at its version) and connected
// with the same five values that LoadServerList passes. The tool uses it for what the
// list center keeps to itself: the rows each procedure returns, which the check
// compares with what the load kept.

#ifndef SERVERLIST_DATABASECOMPONENT_H
#define SERVERLIST_DATABASECOMPONENT_H

#include <string>

#include "host/Connection.h"
#include "IDataBase.h"

namespace serverlist {

class DatabaseComponent {
 public:
  // Loads the component library and creates the component. centerDirectory is the
  // directory of the list center library (with or without its separator). Throws
  // ToolError saying which library is missing and where it was looked for, or which
  // step failed.
  explicit DatabaseComponent(const std::string& centerDirectory);

  // Releases the component, then unloads its library.
  ~DatabaseComponent();
  DatabaseComponent(const DatabaseComponent&) = delete;
  DatabaseComponent& operator=(const DatabaseComponent&) = delete;

  // Connects with the connection's five values, in LoadServerList's order. Returns an
  // empty text when the connection is open, else the component's own reason
  // (IDataBaseStatus; for a server, the server's message); never the password.
  // REQUIRES: a Connection::DirectoryScope of the connection lives.
  std::string Connect(const Connection& connection);

  IDataBase& Get() { return *database_; }

 private:
  void* library_ = nullptr;
  IDataBase* database_ = nullptr;
};

// The text of a database error the component threw, as UTF-8.
std::string ErrorText(IADOError* error);

}  // namespace serverlist

#endif  // SERVERLIST_DATABASECOMPONENT_H
