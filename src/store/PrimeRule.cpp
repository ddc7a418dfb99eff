#include "store/PrimeRule.h"

namespace slc {

uint32_t LargestPrimeNotAbove(uint32_t nominalSize) {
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
