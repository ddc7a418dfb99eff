// A database component library that exports no factory.
#include "ComponentModel.h"

extern "C" SLC_EXPORT int NotTheFactory() { return 0; }
