// MapBucketModulo.h: which bucket of a keyed map a key belongs to.
//
// A key's bucket is the key modulo the bucket count, exactly, for every 32-bit key and
// every count from 1 up. Every lookup needs it, so the division is replaced by two
// multiplications with a reciprocal that is taken once, when the count is set.

#ifndef SERVERLISTCENTER_PLATFORM_MAPBUCKETMODULO_H
#define SERVERLISTCENTER_PLATFORM_MAPBUCKETMODULO_H

#include <cstdint>

namespace slc {

class BucketModulo {
 public:
  // REQUIRES: count >= 1.
  explicit constexpr BucketModulo(uint32_t count)
      : reciprocal_(ReciprocalOf(count)), count_(count) {}

  uint32_t Count() const { return count_; }

  // key % Count(): the fractional part of key / count, scaled by count. Costs two
  // multiplications (one where the compiler has a 128-bit product), no division.
  uint32_t Of(uint32_t key) const {
    const uint64_t fraction = reciprocal_ * key;
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<uint32_t>((static_cast<Wide>(fraction) * count_) >> 64);
#else
    const uint64_t high = (fraction >> 32) * count_;
    const uint64_t low = (fraction & 0xFFFFFFFFu) * count_;
    return static_cast<uint32_t>((high + (low >> 32)) >> 32);
#endif
  }

 private:
  // 2^64 / count, rounded up (0 for a count of 1, which the wrap makes right).
  static constexpr uint64_t ReciprocalOf(uint32_t count) { return ~uint64_t(0) / count + 1; }

  uint64_t reciprocal_;  // ReciprocalOf(count_)
  uint32_t count_;       // the bucket count, at least 1
};

}  // namespace slc

#endif  // SERVERLISTCENTER_PLATFORM_MAPBUCKETMODULO_H
