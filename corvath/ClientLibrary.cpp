/*
 * Loads a shared library with dlopen and looks up its functions by name, keeping the first thing
 * that goes wrong as text instead of throwing.
 */
#include "ClientLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace corvath {

ClientLibrary::ClientLibrary(const char* file, std::string what)
    : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)), what_(std::move(what)) {
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    failure_ = what_ + " cannot be loaded: " + (why != nullptr ? why : "not found");
  }
}

void* ClientLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  // A later missing function does not replace the first message.
  if (symbol == nullptr && failure_.empty()) failure_ = what_ + " lacks " + name;
  return symbol;
}

}  // namespace corvath
