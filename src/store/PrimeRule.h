// PrimeRule.h: how every keyed map of the catalogue gets its bucket count.

#ifndef SERVERLISTCENTER_STORE_PRIMERULE_H
#define SERVERLISTCENTER_STORE_PRIMERULE_H

#include <cstdint>

namespace slc {

// The largest prime not above nominalSize, by trial division of n from nominalSize down:
// n is taken when no d from 2 to n / 2 divides it; the search stops at 2. A nominal size
// below 4 is returned unchanged.
uint32_t LargestPrimeNotAbove(uint32_t nominalSize);

}  // namespace slc

#endif  // SERVERLISTCENTER_STORE_PRIMERULE_H
