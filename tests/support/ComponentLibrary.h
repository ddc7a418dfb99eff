// ComponentLibrary.h: loads a component library by path and finds its factory by name,
// the way a host does, so that tests meet the shipped library and not its sources.

#ifndef SERVERLISTCENTER_TESTS_COMPONENTLIBRARY_H
#define SERVERLISTCENTER_TESTS_COMPONENTLIBRARY_H

#include <string>

#include "ComponentModel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

class ComponentLibrary {
 public:
  ComponentLibrary(const std::string& path, const char* factoryName) {
#if defined(_WIN32)
    module_ = ::LoadLibraryA(path.c_str());
    if (module_ != nullptr) {
      factory_ = reinterpret_cast<ComponentFactory>(
          reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), factoryName)));
    }
#else
    module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ != nullptr) {
      factory_ = reinterpret_cast<ComponentFactory>(::dlsym(module_, factoryName));
    }
#endif
  }
  ~ComponentLibrary() {
#if defined(_WIN32)
    if (module_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(module_));
#else
    if (module_ != nullptr) ::dlclose(module_);
#endif
  }
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  ComponentFactory Factory() const { return factory_; }

 private:
  void* module_ = nullptr;
  ComponentFactory factory_ = nullptr;
};

#endif  // SERVERLISTCENTER_TESTS_COMPONENTLIBRARY_H
