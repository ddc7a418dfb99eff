// This translation unit is compiled with nothing but the public include directory and the
// standard library on its include path: the headers a host builds against stand alone.

#include "IServerListCenter.h"
#include "IDataBase.h"
#include "ILoadStatus.h"
#include "ComponentModel.h"
#include "ListRecords.h"

#include <cstdio>

// A host can implement the trace interface from the headers alone.
class StandaloneSink : public ITraceSink {
 public:
  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID& id, uint32_t version) override {
    return IsInterfaceGranted(id, version, IID_ITraceSink, VER_ITraceSink) ? this : nullptr;
  }
  bool SetTraceEnabled(bool) override { return true; }
  bool IsTraceEnabled() override { return true; }
  bool TraceText(const char*, uint32_t) override { return true; }
};

int main() {
  StandaloneSink sink;
  int failures = 0;
  if (sink.QueryInterface(IID_ITraceSink, 0x01010100) != &sink) ++failures;
  if (sink.QueryInterface(IID_ITraceSink, 0x01010200) != nullptr) ++failures;
  if (sink.QueryInterface(IID_IServerListCenter, 0x01010100) != nullptr) ++failures;
  if (VER_IServerListCenter != 0x01020100u || VER_IDataBase != 0x01010100u) ++failures;
  if (VER_ILoadStatus != 0x01010100u || VER_IDataBaseStatus != 0x01010100u) ++failures;
  if (sizeof(EnumPosition) != sizeof(void*)) ++failures;
  std::printf("%s\n", failures == 0 ? "headers stand alone" : "header checks failed");
  return failures;
}
