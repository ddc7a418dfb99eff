// A library that exports something, but not the factory.

#include "TestComponent.h"

namespace {
LibraryLifeRecorder life;
}

extern "C" SLC_EXPORT int NotTheFactory() { return 1; }
