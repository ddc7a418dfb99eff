// Factory.h: the list center library's one exported symbol.

#ifndef SERVERLISTCENTER_LIBRARY_FACTORY_H
#define SERVERLISTCENTER_LIBRARY_FACTORY_H

#include <cstdint>

#include "ComponentModel.h"
#include "platform/Platform.h"

// A new list center, as the interface asked for at the version asked for; null when the
// center cannot be built or does not grant that interface. Nothing is thrown. The caller
// ends the center with one Release.
extern "C" SLC_EXPORT void* CreateServerListCenter(const GUID& interfaceId, uint32_t version);

#endif  // SERVERLISTCENTER_LIBRARY_FACTORY_H
