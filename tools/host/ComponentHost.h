// ComponentHost.h: the tool as a host of the list center. It loads the component's
// library by name at run time, finds CreateServerListCenter by name, asks for
// IServerListCenter, and hands the center a trace sink of its own. The tool is built
// against the public headers only and links none of the component's code.

#ifndef SERVERLIST_COMPONENTHOST_H
#define SERVERLIST_COMPONENTHOST_H

#include <string>

#include "host/Connection.h"
#include "host/ToolError.h"
#include "ILoadStatus.h"
#include "IServerListCenter.h"

namespace serverlist {

// The host's trace service: every line the component sends goes to standard error,
// converted from GBK to UTF-8, after its level, as "[trace 3] ...". Standard output is
// flushed first, so that trace lines stand where they happened in a transcript. Quiet,
// it shows nothing; either way it keeps the last database error line (as GBK), so that
// the host can tell a load that a database error ended.
class ConsoleTraceSink final : public ITraceSink {
 public:
  bool IsValid() override { return true; }
  // The sink belongs to the host; a component's Release of it ends nothing.
  bool Release() override { return true; }
  void* QueryInterface(const GUID& interfaceId, uint32_t version) override;
  bool SetTraceEnabled(bool enabled) override;
  bool IsTraceEnabled() override { return enabled_; }
  bool TraceText(const char* text, uint32_t level) override;

  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // The last line at TRACE_LEVEL_DATABASE since ForgetDatabaseError; empty when none came.
  const std::string& LastDatabaseError() const { return lastDatabaseError_; }
  void ForgetDatabaseError() { lastDatabaseError_.clear(); }

 private:
  bool enabled_ = true;
  bool quiet_ = false;
  std::string lastDatabaseError_;
};

// A load that a database error ended in one of the procedures, after the connection was
// made: the procedures up to it may be read, and so may those after it.
class DatabaseLoadError : public ToolError {
 public:
  using ToolError::ToolError;
};

// The list center library as this program finds it by default: beside the program,
// else in the installed layout's library directory; the first place when neither
// holds it, so that the error names where it was expected.
std::string DefaultLibraryPath();

// One list center, created from its library and ended with it.
class ComponentHost {
 public:
  // Loads the library, creates the center and sets the trace sink. Throws ToolError
  // saying which step failed and what to check.
  explicit ComponentHost(const std::string& libraryPath);

  // Releases the center, then unloads the libraries.
  ~ComponentHost();
  ComponentHost(const ComponentHost&) = delete;
  ComponentHost& operator=(const ComponentHost&) = delete;

  IServerListCenter& Center() { return *center_; }

  // LoadServerList through the connection. Throws ToolError when the tool can tell
  // beforehand that it cannot work, or when the component answers false, with the one
  // reason that the center gives (LoadFailure): a DatabaseLoadError when that is the
  // database error the load traced.
  void Load(const Connection& connection);

  // Why the center's last load failed, as its ILoadStatus says, in UTF-8: the database
  // error the load traced, the database component's reason for a refused connection, or
  // where the database component was looked for. Empty after a load that succeeded.
  std::string LoadFailure();

  // Trace lines are not shown.
  void SetQuiet(bool quiet) { sink_.SetQuiet(quiet); }

  // The directory of the loaded library, where the database component must be.
  const std::string& LibraryDirectory() const { return libraryDirectory_; }

 private:
  ConsoleTraceSink sink_;  // outlives the center that borrows it
  void* library_ = nullptr;
  IServerListCenter* center_ = nullptr;
  ILoadStatus* status_ = nullptr;  // the center's, or null from a center without it
  std::string libraryDirectory_;
};

}  // namespace serverlist

#endif  // SERVERLIST_COMPONENTHOST_H
