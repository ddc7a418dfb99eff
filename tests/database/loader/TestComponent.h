// TestComponent.h: what the module loader's tests load. A small component interface,
// and the event log that the test libraries write to and the tests read: it lives in a
// library of its own, which the test program links, so it outlives the test libraries
// that the loader unloads.

#ifndef SERVERLISTCENTER_TESTS_DATABASE_TESTCOMPONENT_H
#define SERVERLISTCENTER_TESTS_DATABASE_TESTCOMPONENT_H

#include <cstdint>

#include "ComponentModel.h"
#include "platform/Platform.h"

inline constexpr GUID IID_ITestComponent = {
    0x3F2B8C41, 0x7D15, 0x4E0A, {0x9B, 0x63, 0x21, 0xC4, 0x8E, 0x5A, 0x70, 0xD2}};
inline constexpr uint32_t VER_ITestComponent = 0x01010100;

// The factory name every test library uses.
#define TEST_FACTORY_NAME "CreateTestComponent"

class ITestComponent : public IUnknownEx {
 public:
  // How many components this load of the library has made, this one included: a fresh
  // load of the library starts again at 1.
  virtual uint32_t Generation() = 0;

 protected:
  ~ITestComponent() = default;
};

extern "C" {
// Appends "event " to the log.
SLC_EXPORT void LoaderEventRecord(const char* event);
// The log so far, e.g. "counted:load counted:create ".
SLC_EXPORT const char* LoaderEventLog();
SLC_EXPORT void LoaderEventClear();
// Makes the next factory call of the counted library answer null, once.
SLC_EXPORT void LoaderEventRefuseNextCreate();
SLC_EXPORT bool LoaderEventTakeRefusal();
}

// Records TEST_LIBRARY_NAME ":load" when the library is loaded and ":unload" when it is
// unloaded. One per test library.
struct LibraryLifeRecorder {
  LibraryLifeRecorder() { LoaderEventRecord(TEST_LIBRARY_NAME ":load"); }
  ~LibraryLifeRecorder() { LoaderEventRecord(TEST_LIBRARY_NAME ":unload"); }
};

#endif  // SERVERLISTCENTER_TESTS_DATABASE_TESTCOMPONENT_H
