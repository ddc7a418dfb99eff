// SplitMix.h: the tests' generator of reproducible pseudo-random numbers (SplitMix64):
// every value follows from the state alone, so a run is repeated by its seed.

#ifndef SERVERLISTCENTER_TESTS_SPLITMIX_H
#define SERVERLISTCENTER_TESTS_SPLITMIX_H

#include <cstdint>

// The next value of the sequence that state is in, advancing it.
inline uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

#endif  // SERVERLISTCENTER_TESTS_SPLITMIX_H
