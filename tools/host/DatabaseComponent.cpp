/*
 * Opens the database component's library, creates an IDataBase through its factory and connects it
 * with the values of a Connection's record. The constructor either leaves a usable database_ or
 * throws, so the other methods use it without a null test. Connect reports both kinds of failure,
 * a thrown IADOError and a false answer, as returned text.
 */
#include "host/DatabaseComponent.h"

#include <cstring>
#include <filesystem>

#include "GbkText.h"
#include "host/InterfaceVersion.h"
#include "host/OsCalls.h"
#include "host/ToolError.h"

namespace serverlist {

namespace {}  // namespace

std::string ErrorText(IADOError* error) {
  const char* text = error != nullptr ? error->GetErrorText() : nullptr;
  if (text == nullptr) return "a database error without a description";
  return corvath::GbkToUtf8(text, std::strlen(text));
}

DatabaseComponent::DatabaseComponent(const std::string& centerDirectory) {
  const std::string file = os::LibraryFileName("Corvath");
  std::filesystem::path beside = std::filesystem::path(centerDirectory) / file;
  std::error_code error;
  std::string reason;
  std::string where;
  // A file beside the list center wins. If it exists but does not load, the system search is not
  // tried, and the error names that file.
  if (std::filesystem::is_regular_file(beside, error)) {
    where = beside.string();
    library_ = os::OpenLibrary(where, reason);
  } else {
    where = file;
    library_ = os::OpenLibraryBySearch(file, reason);
    if (library_ == nullptr) {
      throw ToolError("the database component " + file + " is missing: it is looked for in " +
                      beside.parent_path().string() +
                      " (beside the list center) and then on the system's library path");
    }
  }
  if (library_ == nullptr)
    throw ToolError("cannot load the database component " + where + ": " + reason);
  void* factory = os::FindSymbol(library_, DATABASE_FACTORY_NAME, reason);
  if (factory == nullptr) {
    // The destructor does not run after a throw here, so the library is closed by hand.
    os::CloseLibrary(library_);
    throw ToolError(where + " exports no " DATABASE_FACTORY_NAME
                            ": it is not the database component");
  }
  void* granted = reinterpret_cast<ComponentFactory>(factory)(IID_IDataBase, VER_IDataBase);
  if (granted == nullptr) {
    os::CloseLibrary(library_);
    throw ToolError(where + " does not grant IDataBase version " + VersionText(VER_IDataBase) +
                    ": it is of another version");
  }
  database_ = static_cast<IDataBase*>(granted);
}

DatabaseComponent::~DatabaseComponent() {
  // Release runs code in the library, so the library must still be loaded.
  database_->Release();
  os::CloseLibrary(library_);
}

std::string DatabaseComponent::Connect(const Connection& connection) {
  const tagDataBaseInfo& record = connection.Record();
  const std::string address = connection.AddressText();
  try {
    database_->SetConnection(address.c_str(), record.DataBasePort, record.ConnectText3,
                             record.ConnectText1, record.ConnectText2);
    if (database_->Connect()) return std::string();
  } catch (IADOError* error) {
    return ErrorText(error);
  }
  // Reached only when Connect answered false without throwing.
  auto* status = static_cast<IDataBaseStatus*>(
      database_->QueryInterface(IID_IDataBaseStatus, VER_IDataBaseStatus));
  const char* reason = status != nullptr ? status->GetConnectFailure() : nullptr;
  // An empty text would tell the caller that the connection is open, so a missing reason is
  // replaced by a fixed one.
  if (reason == nullptr || *reason == '\0') return "the connection was refused";
  return corvath::GbkToUtf8(reason, std::strlen(reason));
}

}  // namespace serverlist
