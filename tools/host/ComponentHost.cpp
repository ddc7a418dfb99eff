/*
 * Opens the list center library at run time, gets an IServerListCenter from its factory, and runs
 * catalogue loads through it, turning a false answer into an exception with a readable reason. The
 * constructor works in a fixed order (file, library, symbol, interface, trace sink), where each
 * step needs the one before. During a load the sink keeps the last database error line, and Load
 * compares it with the center's own reason to choose between DatabaseLoadError and a plain
 * ToolError.
 */
#include "host/ComponentHost.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/Catalogue.h"
#include "host/InterfaceVersion.h"
#include "GbkText.h"
#include "host/OsCalls.h"
#include "host/ToolError.h"

namespace serverlist {

void* ConsoleTraceSink::QueryInterface(const GUID& interfaceId, uint32_t version) {
  if (IsInterfaceGranted(interfaceId, version, IID_ITraceSink, VER_ITraceSink)) {
    return static_cast<ITraceSink*>(this);
  }
  if (IsInterfaceGranted(interfaceId, version, IID_IUnknownEx, VER_IUnknownEx)) {
    return static_cast<IUnknownEx*>(this);
  }
  return nullptr;
}

bool ConsoleTraceSink::SetTraceEnabled(bool enabled) {
  bool previous = enabled_;
  enabled_ = enabled;
  return previous;
}

bool ConsoleTraceSink::TraceText(const char* text, uint32_t level) {
  if (!enabled_ || text == nullptr) return false;
  // Kept before the quiet test, so Load can still recognise a database error when nothing is
  // shown. While tracing is disabled nothing is kept, because the line above has already returned.
  if (level == TRACE_LEVEL_DATABASE) lastDatabaseError_ = text;
  if (quiet_) return true;
  std::cout.flush();
  std::cerr << "[trace " << level << "] " << Escaped(corvath::GbkToUtf8(text, std::strlen(text)))
            << std::endl;
  return true;
}

std::string DefaultLibraryPath() {
  const std::string file = os::LibraryFileName("ServerListCenter");
  // The directory ends in a slash or is empty, so the parts join without a separator.
  const std::string programDirectory = os::ExecutableDirectory();
  const std::string candidates[] = {programDirectory + file,
                                    programDirectory + SERVERLIST_LIBDIR_FROM_BINDIR "/" + file};
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return candidates[0];
}

ComponentHost::ComponentHost(const std::string& libraryPath) {
  // Absolute, since a load of a SQLite file works in the file's directory.
  std::error_code unknown;
  libraryDirectory_ =
      std::filesystem::absolute(libraryPath, unknown).lexically_normal().parent_path().string();
  std::error_code missing;
  if (!std::filesystem::is_regular_file(libraryPath, missing)) {
    throw ToolError("no list center library at " + libraryPath +
                    " (build the project, or name the library with --library PATH)");
  }
  std::string reason;
  library_ = os::OpenLibrary(libraryPath, reason);
  if (library_ == nullptr) {
    throw ToolError("cannot load the list center library " + libraryPath + ": " + reason);
  }
  void* factory = os::FindSymbol(library_, SERVERLISTCENTER_FACTORY_NAME, reason);
  if (factory == nullptr) {
    // A constructor that throws gets no destructor call, so each failure from here on closes the
    // library itself.
    os::CloseLibrary(library_);
    throw ToolError(libraryPath +
                    " exports no " SERVERLISTCENTER_FACTORY_NAME
                    ": it is not a list center library (" +
                    reason + ")");
  }
  void* granted =
      reinterpret_cast<ComponentFactory>(factory)(IID_IServerListCenter, VER_IServerListCenter);
  if (granted == nullptr) {
    os::CloseLibrary(library_);
    throw ToolError(libraryPath + " does not grant IServerListCenter version " +
                    VersionText(VER_IServerListCenter) +
                    ": the library is of another version than this tool");
  }
  center_ = static_cast<IServerListCenter*>(granted);
  status_ = static_cast<ILoadStatus*>(center_->QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
  if (!center_->SetTraceSink(&sink_)) {
    // Release runs code inside the library, so it must come before the close, here and in the
    // destructor.
    center_->Release();
    os::CloseLibrary(library_);
    throw ToolError(libraryPath + " refused the tool's trace sink");
  }
}

void ComponentHost::Load(const Connection& connection) {
  connection.CheckBeforeLoad();
  // Lives until Load returns or throws, so the setting covers the whole of LoadServerList and is
  // put back either way.
  Connection::DirectoryScope inFileDirectory(connection);
  // A line left from an earlier load could equal this load's reason and pass a different failure
  // off as a database error.
  sink_.ForgetDatabaseError();
  if (center_->LoadServerList(&connection.Record())) return;
  const std::string failed = "could not load the catalogue from " + connection.Describe() + ": ";
  const std::string reason = LoadFailure();
  // The center's reason is the database error it traced when a procedure ended the load.
  const char* text = status_ != nullptr ? status_->GetLastLoadFailure() : nullptr;
  // Both sides are still GBK here, so the bytes compare directly; the converted reason would not
  // match. An empty text is excluded because it would equal the empty string that
  // ForgetDatabaseError leaves.
  if (text != nullptr && *text != '\0' && sink_.LastDatabaseError() == text) {
    throw DatabaseLoadError(failed + reason);
  }
  throw ToolError(failed + reason);
}

std::string ComponentHost::LoadFailure() {
  if (status_ == nullptr) {
    return "the list center library gives no reason (it grants no ILoadStatus: it is older "
           "than this tool)";
  }
  const char* text = status_->GetLastLoadFailure();
  return text != nullptr ? corvath::GbkToUtf8(text, std::strlen(text)) : std::string();
}

ComponentHost::~ComponentHost() {
  center_->Release();
  os::CloseLibrary(library_);
}

}  // namespace serverlist
