// ClientLibrary.h: an engine's client library (libpq, unixODBC's driver manager) as the
// component uses it: not linked but loaded by its file name the first time a connection
// needs it, so that a host needs installed only the client libraries of the engines it
// uses. Once loaded it stays resident for the life of the process, as a system client
// library would: the host unloads this component after every load, and such libraries
// make one-time allocations that they never give back.
//
// An engine keeps the library's functions in a table of its own (OdbcApi, PqApi), made once
// by a struct Loaded { Api api; std::string failure; } whose constructor fills the table
// through a ClientLibrary, and hands it out through LoadedOnce.

#ifndef CORVATH_CLIENTLIBRARY_H
#define CORVATH_CLIENTLIBRARY_H

#include <string>

namespace corvath {

#if !defined(_WIN32)
class ClientLibrary {
 public:
  // Loads file, resident. what names it in messages ("the PostgreSQL client library
  // libpq.so.5 (libpq)").
  ClientLibrary(const char* file, std::string what);

  // Sets function to the library's export name, or to null; the first that is missing
  // becomes the failure.
  template <class Function>
  void Find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(Symbol(name));
  }

  // Empty when the library was loaded and every Find found its function, else why not.
  const std::string& Failure() const { return failure_; }

 private:
  void* Symbol(const char* name);

  void* handle_;         // null when the library could not be loaded
  std::string what_;     // for messages
  std::string failure_;  // the first thing that went wrong, or empty
};
#endif

// The table that Loaded makes, made once for the process: null, with Loaded's failure in
// reason, when the library or one of its functions is missing.
template <class Loaded>
const decltype(Loaded::api)* LoadedOnce(std::string& reason) {
  // The library is never closed, so the table stays valid.
  static const Loaded loaded;
  if (!loaded.failure.empty()) {
    reason = loaded.failure;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace corvath

#endif  // CORVATH_CLIENTLIBRARY_H
