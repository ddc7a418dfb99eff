// TableProbe.cpp: the public headers compiled as an MSVC-built host compiles them, for
// CheckTables.cmake, which compares the tables that the compiler lays out with Tables.txt.
// The host's view of the cursor and of the objects is checked here too: EnumPosition is
// one pointer wide (4 bytes for an x86 host, 8 for an x64 one), and a center, its load
// status, a region and a trace sink, as the host sees them, hold nothing but the address
// of their table.

#include "ILoadStatus.h"
#include "IServerListCenter.h"

#if defined(_M_IX86)
constexpr size_t kPointerSize = 4;
#elif defined(_M_X64)
constexpr size_t kPointerSize = 8;
#else
#error "a host of x86 or x64"
#endif
static_assert(sizeof(void*) == kPointerSize, "the target's pointers");
static_assert(sizeof(EnumPosition) == kPointerSize, "a cursor is one pointer");
static_assert(sizeof(IServerListCenter) == kPointerSize && sizeof(ILoadStatus) == kPointerSize &&
                  sizeof(CRegionInfo) == kPointerSize && sizeof(ITraceSink) == kPointerSize,
              "an interface object is the address of its table");

// Constructors that the compiler emits with the tables of their classes, and so lays them
// out and shows them.
struct CenterProbe : IServerListCenter {
  CenterProbe();
};
CenterProbe::CenterProbe() {}

struct StatusProbe : ILoadStatus {
  StatusProbe();
};
StatusProbe::StatusProbe() {}

struct RegionProbe : CRegionInfo {
  RegionProbe();
};
RegionProbe::RegionProbe() {}

struct SinkProbe : ITraceSink {
  SinkProbe();
};
SinkProbe::SinkProbe() {}
