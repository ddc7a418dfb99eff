// A database component library that exports no factory.
#include "platform/Platform.h"

extern "C" SLC_EXPORT int NotTheFactory() { return 0; }
