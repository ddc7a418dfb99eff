// HostCenter.h: a list center made as a host makes one: its library loaded by path, the
// factory found by name, the interface asked for at its version, one Release at the end.

#ifndef SERVERLISTCENTER_TESTS_HOSTCENTER_H
#define SERVERLISTCENTER_TESTS_HOSTCENTER_H

#include <string>

#include "IServerListCenter.h"
#include "support/ComponentLibrary.h"

class HostCenter {
 public:
  // get() is null when the library, its factory or the interface is missing.
  explicit HostCenter(const std::string& libraryPath)
      : library_(libraryPath, SERVERLISTCENTER_FACTORY_NAME) {
    if (library_.Factory() != nullptr) {
      center_ = static_cast<IServerListCenter*>(
          library_.Factory()(IID_IServerListCenter, VER_IServerListCenter));
    }
  }
  ~HostCenter() {
    if (center_ != nullptr) center_->Release();
  }
  HostCenter(const HostCenter&) = delete;
  HostCenter& operator=(const HostCenter&) = delete;

  IServerListCenter* get() const { return center_; }
  IServerListCenter* operator->() const { return center_; }
  IServerListCenter& operator*() const { return *center_; }

 private:
  ComponentLibrary library_;  // outlives the center made from it
  IServerListCenter* center_ = nullptr;
};

#endif  // SERVERLISTCENTER_TESTS_HOSTCENTER_H
