// A library whose factory throws instead of answering.

#include <stdexcept>

#include "TestComponent.h"

namespace {
LibraryLifeRecorder life;
}

extern "C" SLC_EXPORT void* CreateTestComponent(const GUID&, uint32_t) {
  throw std::runtime_error("the factory failed");
}
