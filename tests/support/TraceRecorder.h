// TraceRecorder.h: a host object for tests that grants ITraceSink and keeps every line.

#ifndef SERVERLISTCENTER_TESTS_TRACERECORDER_H
#define SERVERLISTCENTER_TESTS_TRACERECORDER_H

#include <string>
#include <utility>
#include <vector>

#include "ComponentModel.h"

class TraceRecorder : public ITraceSink {
 public:
  // grantedVersion: the ITraceSink version this host implements; a host that implements
  // an older one refuses the component's request.
  explicit TraceRecorder(uint32_t grantedVersion = VER_ITraceSink)
      : grantedVersion_(grantedVersion) {}
  virtual ~TraceRecorder() = default;

  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID& interfaceId, uint32_t version) override {
    ++queries;
    if (IsInterfaceGranted(interfaceId, version, IID_ITraceSink, grantedVersion_)) {
      return static_cast<ITraceSink*>(this);
    }
    if (IsInterfaceGranted(interfaceId, version, IID_IUnknownEx, VER_IUnknownEx)) {
      return static_cast<IUnknownEx*>(this);
    }
    return nullptr;
  }
  bool SetTraceEnabled(bool enabled) override {
    bool previous = enabled_;
    enabled_ = enabled;
    return previous;
  }
  bool IsTraceEnabled() override { return enabled_; }
  bool TraceText(const char* text, uint32_t level) override {
    lines.emplace_back(text, level);
    return true;
  }

  std::vector<std::pair<std::string, uint32_t>> lines;  // every line with its level
  int queries = 0;                                      // QueryInterface calls received

 private:
  uint32_t grantedVersion_;
  bool enabled_ = true;
};

#endif  // SERVERLISTCENTER_TESTS_TRACERECORDER_H
