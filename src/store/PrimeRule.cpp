#include "store/PrimeRule.h"

namespace slc {

uint32_t LargestPrimeNotAbove(uint32_t nominalSize) {
  if (nominalSize < 4) return nominalSize;
  for (uint32_t n = nominalSize; n > 2; --n) {
    // A d up to n / 2 that divides n exists exactly when one up to the square root does
    // (n >= 4 here), and every region built asks for primes near 5,000: stopping at the
    // root spares thousands of divisions per region.
    bool divisible = false;
    for (uint32_t d = 2; d <= n / d; ++d) {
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
