// Processor.h: what the processor does for the containers that plain C++ cannot ask for:
// counting the bits set in a word, fetching a cache line before it is needed, and laying
// out the likely path of a branch as the straight one. Each falls back to plain code where
// the compiler offers no way to ask.

#ifndef SERVERLISTCENTER_PLATFORM_PROCESSOR_H
#define SERVERLISTCENTER_PLATFORM_PROCESSOR_H

#include <cstdint>

// SLC_LIKELY(condition): condition, which mostly holds, so that the code it guards is
// laid out as the straight path.
#if defined(__GNUC__) || defined(__clang__)
#define SLC_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define SLC_LIKELY(condition) (condition)
#endif

namespace slc {

// Asks the processor to start fetching the cache line at address; changes nothing.
inline void PrefetchMemory(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// The number of bits set in bits.
inline uint32_t CountBits(uint64_t bits) {
#if defined(__GNUC__) && (defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__)))
  return static_cast<uint32_t>(__builtin_popcountll(bits));
#else
  // Without the processor's instruction: add bits pairwise, then nibbles, then bytes.
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((bits * 0x0101010101010101u) >> 56);
#endif
}

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_PROCESSOR_H
