// TraceRecorder.h: a host object for tests that grants ITraceSink and keeps every line,
// or, for a soak's millions of lines, only counts them, allocating nothing.

#ifndef SERVERLISTCENTER_TESTS_TRACERECORDER_H
#define SERVERLISTCENTER_TESTS_TRACERECORDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ComponentModel.h"

class TraceRecorder : public ITraceSink {
 public:
  enum class Lines { kKept, kCounted };

  // grantedVersion: the ITraceSink version this host implements; a host that implements
  // an older one refuses the component's request.
  explicit TraceRecorder(uint32_t grantedVersion = VER_ITraceSink, Lines what = Lines::kKept)
      : grantedVersion_(grantedVersion), what_(what) {}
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
    ++received;
    if (what_ == Lines::kKept) lines.emplace_back(text, level);
    return true;
  }

  std::vector<std::pair<std::string, uint32_t>> lines;  // every line with its level, if kept
  uint64_t received = 0;                                // lines received, kept or not
  int queries = 0;                                      // QueryInterface calls received

 private:
  uint32_t grantedVersion_;
  Lines what_;
  bool enabled_ = true;
};

#endif  // SERVERLISTCENTER_TESTS_TRACERECORDER_H
