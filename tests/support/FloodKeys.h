// FloodKeys.h: keys chosen to flood a keyed map whose bucket tables place keys by a hash
// anyone can compute.
//
// The keys share one bucket (they are congruent modulo the bucket count) and the top bits
// of key * 0x9E3779B1, the fixed hash by which the map's tables once placed keys, so
// that in such a table they would all start probing from one small run of slots and
// every operation would cost in proportion to their number. A map whose tables are seeded
// at run time must treat them as it treats any keys.

#ifndef SERVERLISTCENTER_TESTS_FLOODKEYS_H
#define SERVERLISTCENTER_TESTS_FLOODKEYS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace flood {

// count distinct keys congruent to rest modulo buckets whose products with 0x9E3779B1
// share as many top bits as there are enough such keys for. Throws std::invalid_argument
// when count is more than a bucket's keys allow. REQUIRES: rest < buckets.
inline std::vector<uint32_t> FloodKeys(uint32_t buckets, uint32_t rest, uint32_t count) {
  constexpr uint32_t kSpread = 0x9E3779B1u;
  constexpr uint32_t kInverse = 0x0E8B2F51u;  // kSpread * kInverse == 1 modulo 2^32
  static_assert(kSpread * kInverse == 1u, "the inverse of the spread");
  const uint64_t perBucket = ((uint64_t(1) << 32) - rest + buckets - 1) / buckets;
  // The most top bits that a fifth more than count keys of the bucket share, on average.
  uint32_t shared = 0;
  while (shared < 32 && (perBucket >> (shared + 1)) >= count + count / 5) ++shared;
  const uint64_t window = uint64_t(1) << (32 - shared);  // hashes with the same top bits
  std::vector<uint32_t> keys;
  if (perBucket <= window) {
    // Fewer keys in the bucket than hashes in the window: try each key of the bucket.
    for (uint64_t key = rest; key < (uint64_t(1) << 32) && keys.size() < count; key += buckets) {
      if (shared == 0 || (uint32_t(key) * kSpread) >> (32 - shared) == 0) keys.push_back(key);
    }
  } else {
    // Fewer hashes in the window: each is the hash of exactly one key.
    for (uint64_t hash = 0; hash < window && keys.size() < count; ++hash) {
      const uint32_t key = uint32_t(hash) * kInverse;
      if (key % buckets == rest) keys.push_back(key);
    }
  }
  if (keys.size() < count) throw std::invalid_argument("not that many flooding keys");
  return keys;
}

// Keys as an ordinary catalogue has them, to measure a flood against: KindIDs 1 to 1,000
// in the low 16 bits, and in the high 16 bits identities numbered from 1 within each kind.
inline std::vector<uint32_t> OrdinaryKeys(uint32_t count) {
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < count; ++i) keys.push_back((1 + i / 1000) << 16 | (1 + i % 1000));
  return keys;
}

// The SQL that inserts one overdue bought room for each key (KindID its low 16 bits,
// RoomID its high 16 bits, UserID its position), in one transaction.
inline std::string BoughtRoomRows(const std::vector<uint32_t>& keys) {
  std::string sql = "BEGIN";
  for (size_t i = 0; i < keys.size(); ++i) {
    sql += i % 1000 == 0 ? ";INSERT INTO UserBuyRoom (KindID, RoomID, UserID, Accounts, Overdue) "
                           "VALUES "
                         : ",";
    sql += "(" + std::to_string(keys[i] & 0xFFFF) + "," + std::to_string(keys[i] >> 16) + "," +
           std::to_string(i) + ",'buyer',1)";
  }
  return sql + ";COMMIT;";
}

}  // namespace flood

#endif  // SERVERLISTCENTER_TESTS_FLOODKEYS_H
