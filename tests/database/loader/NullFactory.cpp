// A library whose factory never makes a component.

#include "TestComponent.h"

namespace {
LibraryLifeRecorder life;
}

extern "C" SLC_EXPORT void* CreateTestComponent(const GUID&, uint32_t) { return nullptr; }
