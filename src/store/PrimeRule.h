// PrimeRule.h: how every keyed map of the catalogue gets its bucket count.

#ifndef SERVERLISTCENTER_STORE_PRIMERULE_H
#define SERVERLISTCENTER_STORE_PRIMERULE_H

#include <cstdint>

namespace slc {

// The largest prime not above nominalSize, by trial division of n from nominalSize down:
// n is taken when no d from 2 to n / 2 divides it; the search stops at 2. A nominal size
// below 4 is returned unchanged. constexpr, so that the owners of the nominal sizes can
// state the bucket counts they get in static_asserts.
constexpr uint32_t LargestPrimeNotAbove(uint32_t nominalSize) {
  if (nominalSize < 4) return nominalSize;
  for (uint32_t n = nominalSize; n > 2; --n) {
    bool divisible = false;
    for (uint32_t d = 2; d <= n / 2; ++d) {
      if (n % d == 0) {
        divisible = true;
        break;
      }
    }
    if (!divisible) return n;
  }
  return 2;
}

}  // namespace slc

#endif  // SERVERLISTCENTER_STORE_PRIMERULE_H
