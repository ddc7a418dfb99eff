// Libraries that look like a list center to a host but are not one: built once with a
// factory that grants nothing, and once without the factory at all.

#include "ComponentModel.h"

#if defined(REFUSING_HAS_FACTORY)
extern "C" SLC_SHARED_TYPE void* CreateServerListCenter(const GUID&, uint32_t) { return nullptr; }
#else
extern "C" SLC_SHARED_TYPE int NotAFactory() { return 0; }
#endif
