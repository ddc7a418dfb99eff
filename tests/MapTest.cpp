// The keyed map: what it promises (every key found, a walk that visits each entry once,
// refills that allocate nothing, the same answers as a reference in every layout), the
// points where its layout changes, and its rules: each rule of CheckInvariants shown to
// notice its own breach, and, in builds that check invariants, a breach ending the
// process at the next change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/CMap.h"
#include "support/AllocationControl.h"
#include "support/FloodKeys.h"

using Map = CMap<uint32_t, int*>;

// What the tests below break on purpose, to show that the rules notice.
class slc::MapTestPeer {
 public:
  static auto& Entries(Map& map) { return map.entries_; }
  static auto& Tables(Map& map) { return map.tables_; }
  // Group g's count of earlier heads, and the high half of its bitmap.
  static uint32_t& Before(Map& map, uint32_t g) { return map.ranked_.Before(g); }
  static uint32_t& HighBits(Map& map, uint32_t g) { return map.ranked_.groups_[2 * g + 1]; }
  static auto& Heads(Map& map) { return map.ranked_.heads_; }
  static auto& Direct(Map& map) { return map.direct_.heads_; }
  static RankedHeads& Ranked(Map& map) { return map.ranked_; }
  static uint32_t& TableCount(OverflowTable& table) { return table.count_; }
  static uint32_t& TableBucket(OverflowTable& table) { return table.bucket_; }
  static auto* Slots(OverflowTable& table) { return table.slots_.get(); }
  static const TableHash& Hash(const Map& map) { return map.tableHash_; }
  // The home slot of key in the table t of map.
  static uint32_t Home(Map& map, uint32_t t, uint32_t key) {
    return map.tables_[t].Home(key, map.tableHash_);
  }
  // The head word of bucket.
  static uint32_t& Head(Map& map, uint32_t bucket) { return *map.HeadOf(bucket); }
};

namespace {

using Peer = slc::MapTestPeer;

TEST(CMap, KeepsItsBucketCountAndFindsEveryKey) {
  CMap<uint32_t, int*> map;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  map.InitHashTable(499);
  std::vector<int> values(2000);
  for (uint32_t k = 0; k < 2000; ++k) map.SetAt(k * 499u, &values[k]);  // one bucket
  for (uint32_t k = 0; k < 2000; ++k) EXPECT_EQ(map.Find(k * 499u), &values[k]);
  EXPECT_EQ(map.Find(1), nullptr);
  int* removed = nullptr;
  EXPECT_TRUE(map.RemoveKey(499u * 7, removed));
  EXPECT_EQ(removed, &values[7]);
  EXPECT_FALSE(map.RemoveKey(499u * 7, removed));
  EXPECT_EQ(map.Find(499u * 7), nullptr);
  EXPECT_EQ(map.GetCount(), 1999u);
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0u);
  EXPECT_EQ(map.GetHashTableSize(), 499u);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
}

// Emptying a map that holds few entries for its buckets clears only their buckets; one
// that holds many clears them all. Either way no key is found afterwards, chains that
// shared a bucket are gone, and the keys go in again as new.
TEST(CMap, RemoveAllForgetsEveryKeyWhetherSparseOrDense) {
  const struct {
    uint32_t entries;
    uint32_t stride;  // keys 0, stride, 2 stride...; a multiple of 4999 shares one bucket
  } cases[] = {{1, 1}, {12, 4999}, {600, 1}, {624, 4999 * 3}, {625, 1}, {5000, 7}, {20000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, stride " << c.stride);
    CMap<uint32_t, int*> map;
    map.InitHashTable(4999);
    int value = 0, other = 0;
    for (uint32_t i = 0; i < c.entries; ++i) map.SetAt(i * c.stride, &value);
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    for (uint32_t i = 0; i < c.entries; ++i) ASSERT_EQ(map.Find(i * c.stride), nullptr) << i;
    // Every bucket is empty: a fresh key in any bucket is found alone.
    for (uint32_t b = 0; b < 4999; ++b) ASSERT_EQ(map.Find(b + 4999u * 9), nullptr) << b;
    for (uint32_t i = 0; i < c.entries; ++i) map.SetAt(i * c.stride, &other);
    EXPECT_EQ(map.GetCount(), c.entries);
    for (uint32_t i = 0; i < c.entries; ++i) ASSERT_EQ(map.Find(i * c.stride), &other) << i;
    int* removed = nullptr;
    EXPECT_TRUE(map.RemoveKey((c.entries - 1) * c.stride, removed));
    EXPECT_EQ(map.GetCount(), c.entries - 1);
  }
}

TEST(CMap, WalkVisitsEveryEntryOnceAndRefusesANullPosition) {
  CMap<uint16_t, int*> map;
  map.InitHashTable(997);
  std::vector<int> values(300);
  for (uint16_t k = 0; k < 300; ++k) map.SetAt(static_cast<uint16_t>(k * 211), &values[k]);
  std::set<uint16_t> seen;
  MapPosition position = map.GetStartPosition();
  while (position != nullptr) {
    uint16_t key;
    int* value;
    map.GetNextAssoc(position, key, value);
    EXPECT_TRUE(seen.insert(key).second);
    EXPECT_EQ(value, map.Find(key));
  }
  EXPECT_EQ(seen.size(), 300u);
  uint16_t key;
  int* value;
  EXPECT_THROW(map.GetNextAssoc(position, key, value), CInvalidArgException);
}

TEST(CMap, ReusesItsEntriesWithoutAllocating) {
  CMap<uint32_t, int*> map;
  map.InitHashTable(97);
  int value = 0;
  for (uint32_t k = 0; k < 25; ++k) map.SetAt(k, &value);
  map.RemoveAll();
  alloc_control::Counter counter;
  for (uint32_t k = 100; k < 125; ++k) map.SetAt(k, &value);
  for (uint32_t k = 100; k < 125; ++k) {
    int* removed = nullptr;
    map.RemoveKey(k, removed);
  }
  for (uint32_t k = 0; k < 25; ++k) map.SetAt(k, &value);
  EXPECT_EQ(counter.Allocations(), 0u);
}

// The map beside a std::map through random inserts, removals and emptyings, in every
// layout the map takes: few entries in many buckets (packed heads), buckets filling and
// emptying whole groups of 64 and chains on both sides of a group boundary, a head for
// every bucket, chains long enough to become tables of their own, and all of these
// mixed. After every batch the map must list exactly the reference's entries, a walk
// must visit each once, and once the key set stops changing, churn must not allocate.
TEST(CMap, AgreesWithAReferenceThroughChurnInEveryLayout) {
  const struct {
    const char* name;
    uint32_t buckets;
    uint32_t keySpace;  // keys are pattern(i) for i below keySpace
    uint32_t (*pattern)(uint32_t);
    uint32_t live;  // about how many entries the map holds
  } cases[] = {
      {"sparse", 4999, 1u << 20, [](uint32_t i) { return i * 2654435761u; }, 150},
      {"group boundaries", 4999, 256, [](uint32_t i) { return 62 + i % 8 + 64 * (i / 8); }, 100},
      {"one group full", 4999, 64, [](uint32_t i) { return 128 + i; }, 60},
      {"every bucket", 4999, 20000, [](uint32_t i) { return i * 7919u; }, 5000},
      {"one bucket", 4999, 3000, [](uint32_t i) { return i * 4999u; }, 1000},
      {"few buckets", 17, 1u << 20, [](uint32_t i) { return i * 40503u + 1; }, 20000},
      {"mixed", 997, 5000, [](uint32_t i) { return i % 3 == 0 ? i * 997u : i; }, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMap<uint32_t, int*> map;
    map.InitHashTable(c.buckets);
    std::map<uint32_t, int*> reference;
    std::vector<int> values(c.keySpace);
    std::mt19937 random(c.buckets + c.live);
    auto check = [&] {
      ASSERT_EQ(map.GetCount(), reference.size());
      std::map<uint32_t, int*> walked;
      MapPosition position = map.GetStartPosition();
      while (position != nullptr) {
        uint32_t key;
        int* value;
        map.GetNextAssoc(position, key, value);
        ASSERT_TRUE(walked.emplace(key, value).second) << "walked twice: " << key;
      }
      ASSERT_EQ(walked, reference);
      for (const auto& [key, value] : reference) ASSERT_EQ(map.Find(key), value) << key;
      for (int probe = 0; probe < 200; ++probe) {
        const uint32_t key = c.pattern(random() % c.keySpace);
        auto listed = reference.find(key);
        ASSERT_EQ(map.Find(key), listed == reference.end() ? nullptr : listed->second) << key;
      }
      ASSERT_EQ(map.GetHashTableSize(), c.buckets);
      ASSERT_EQ(map.CheckInvariants(), nullptr);
    };
    for (int batch = 0; batch < 40; ++batch) {
      for (uint32_t op = 0; op < c.live; ++op) {
        const uint32_t i = random() % c.keySpace;
        const uint32_t key = c.pattern(i);
        // Below the intended size inserts win, above it removals do.
        const bool insert = random() % (2 * c.live) >= reference.size();
        auto listed = reference.find(key);
        if (insert && listed == reference.end()) {
          map.SetAt(key, &values[i]);
          reference.emplace(key, &values[i]);
        } else if (!insert) {
          int* removed = nullptr;
          ASSERT_EQ(map.RemoveKey(key, removed), listed != reference.end()) << key;
          if (listed != reference.end()) {
            ASSERT_EQ(removed, listed->second);
            reference.erase(listed);
          }
        }
      }
      check();
      if (batch % 10 == 9) {
        map.RemoveAll();
        reference.clear();
        check();
      }
    }
    for (uint32_t i = 0; reference.size() < c.live && i < c.keySpace; ++i) {
      if (reference.emplace(c.pattern(i), &values[i]).second) map.SetAt(c.pattern(i), &values[i]);
    }
    check();
    std::vector<uint32_t> keys;
    for (const auto& entry : reference) keys.push_back(entry.first);
    alloc_control::Counter counter;
    for (int round = 0; round < 3; ++round) {
      std::shuffle(keys.begin(), keys.end(), random);
      int* removed = nullptr;
      for (size_t k = 0; k < keys.size(); k += 2) ASSERT_TRUE(map.RemoveKey(keys[k], removed));
      for (size_t k = 0; k < keys.size(); k += 2) map.SetAt(keys[k], reference[keys[k]]);
    }
    EXPECT_EQ(counter.Allocations(), 0u);
    check();
  }
}

// The layout changes where the comments say: a bucket's ninth key turns its chain into a
// table, which stays a table however few keys it keeps; heads turn direct once their room
// would reach half the buckets.
TEST(CMap, AChainBecomesATableAtItsNinthKeyAndStaysOne) {
  Map map;
  map.InitHashTable(4999);
  std::vector<int> values(20);
  for (uint32_t k = 0; k < 20; ++k) {
    map.SetAt(3 + k * 4999u, &values[k]);  // all in bucket 3
    ASSERT_EQ(map.GetTableCount(), k + 1 > Map::kChainLimit ? 1u : 0u) << k + 1 << " keys";
    ASSERT_EQ(map.CheckInvariants(), nullptr) << k + 1 << " keys";
  }
  int* removed = nullptr;
  for (uint32_t k = 0; k < 20; ++k) {
    ASSERT_TRUE(map.RemoveKey(3 + k * 4999u, removed));
    ASSERT_EQ(map.GetTableCount(), 1u);
    for (uint32_t j = 0; j < 20; ++j) {
      ASSERT_EQ(map.Find(3 + j * 4999u), j <= k ? nullptr : &values[j]) << k << ", " << j;
    }
  }
  EXPECT_EQ(map.CheckInvariants(), nullptr);
}

// Emptying a map forgets the keys of every table, whatever it holds at that moment: none,
// exactly one, a few or many; the same keys then go in again as new.
TEST(CMap, RemoveAllForgetsTheKeysOfATableHoldingAnyNumber) {
  for (uint32_t kept : {0u, 1u, 2u, 12u}) {
    SCOPED_TRACE(testing::Message() << "the table holds " << kept << " keys");
    Map map;
    map.InitHashTable(4999);
    std::vector<int> values(12);
    int other = 0;
    for (uint32_t k = 0; k < 12; ++k) map.SetAt(3 + k * 4999u, &values[k]);
    map.SetAt(5, &other);  // a chain beside the table
    int* removed = nullptr;
    for (uint32_t k = kept; k < 12; ++k) ASSERT_TRUE(map.RemoveKey(3 + k * 4999u, removed));
    map.RemoveAll();
    EXPECT_EQ(map.CheckInvariants(), nullptr);
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(map.Find(3 + k * 4999u), nullptr) << k;
    EXPECT_EQ(map.Find(5), nullptr);
    for (uint32_t k = 0; k < 12; ++k) map.SetAt(3 + k * 4999u, &values[k]);
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(map.Find(3 + k * 4999u), &values[k]) << k;
    EXPECT_EQ(map.GetCount(), 12u);
  }
}

// A position that points past the last entry (one kept from before the map shrank) is
// refused, never read: exactly at the end and further.
TEST(CMap, AWalkRefusesAPositionPastTheLastEntry) {
  for (uint32_t removals : {1u, 2u}) {
    Map map;
    map.InitHashTable(17);
    int value = 0;
    for (uint32_t k = 0; k < 3; ++k) map.SetAt(k, &value);
    MapPosition position = map.GetStartPosition();
    uint32_t key;
    int* found;
    map.GetNextAssoc(position, key, found);
    map.GetNextAssoc(position, key, found);  // now at the third entry
    ASSERT_NE(position, nullptr);
    int* removed = nullptr;
    for (uint32_t k = 0; k < removals; ++k) ASSERT_TRUE(map.RemoveKey(k, removed));
    EXPECT_THROW(map.GetNextAssoc(position, key, found), CInvalidArgException) << removals;
  }
}

// Keys that keep coming and going through buckets that had none, or through a bucket
// that has a table, cost no allocation once the map has held its peak: emptied heads are
// dropped when the heads' room runs out, and a table's count follows its keys down.
TEST(CMap, ChurnThroughNewBucketsAndThroughATableAllocatesNothing) {
  const struct {
    const char* name;
    uint32_t buckets;
    uint32_t (*key)(uint32_t);
    uint32_t live;
  } cases[] = {
      {"ranked heads, every key in a bucket of its own", 4999, [](uint32_t i) { return i * 7u; },
       150},
      {"direct heads, ever new keys", 97, [](uint32_t i) { return i; }, 300},
      {"one bucket's table", 4999, [](uint32_t i) { return 3 + i * 4999u; }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Map map;
    map.InitHashTable(c.buckets);
    int value = 0;
    int* removed = nullptr;
    // Key i comes in as key i - live leaves: first up to the steady state, then counted.
    const uint32_t warmUp = 4 * c.live + 5000, counted = 20000;
    for (uint32_t i = 0; i < warmUp + counted; ++i) {
      if (i == warmUp) {
        ASSERT_EQ(map.CheckInvariants(), nullptr);
      }
      alloc_control::Counter counter;
      map.SetAt(c.key(i), &value);
      if (i >= c.live) {
        ASSERT_TRUE(map.RemoveKey(c.key(i - c.live), removed)) << i;
      }
      if (i >= warmUp) {
        ASSERT_EQ(counter.Allocations(), 0u) << "key " << i;
      }
    }
    EXPECT_EQ(map.GetCount(), c.live);
    EXPECT_EQ(map.CheckInvariants(), nullptr);
    const uint32_t end = warmUp + counted;
    for (uint32_t i = end - 2 * c.live; i < end; ++i) {
      ASSERT_EQ(map.Find(c.key(i)), i >= end - c.live ? &value : nullptr) << i;
    }
  }
}

// count keys of one bucket: first, first + step, first + 2 step, ...
std::vector<uint32_t> KeysInARun(uint32_t buckets, uint32_t first, uint32_t step, uint32_t count) {
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < count; ++i) keys.push_back(first + i * step);
  for (uint32_t key : keys) EXPECT_EQ(key % buckets, first % buckets);
  return keys;
}

// A bucket's table spreads its keys over its slots whatever their pattern: a run of the
// bucket's keys, which the fixed placement spreads evenly and keeps; keys that share
// their low 16 bits too (one kind's bought rooms), which it happens to crowd, and keys
// chosen to crowd one run of slots under it (support/FloodKeys.h), both of which make the
// table take its map's seed. Each case fills the table of many maps, each with a seed of its own:
// in every one the keys lie less than a slot from their home on average and never far, and no two
// seeded tables place the keys alike. SLC_MAP_TABLES sets how many maps each case fills
// (default 20).
TEST(CMap, KeysOfOneBucketSpreadOverItsTableWhateverTheirPattern) {
  const char* tablesText = std::getenv("SLC_MAP_TABLES");
  const int tables = tablesText != nullptr ? std::max(1, std::atoi(tablesText)) : 20;
  const struct {
    const char* name;
    uint32_t buckets;
    std::vector<uint32_t> keys;
    bool seeded;  // the table ends seeded
  } cases[] = {
      {"a run of one bucket's keys, 17 buckets", 17, KeysInARun(17, 3, 17, 20000), false},
      {"a run of one bucket's keys, 4,999 buckets", 4999, KeysInARun(4999, 3, 4999, 12000), false},
      {"one bucket's rooms of one kind, 17 buckets", 17, KeysInARun(17, 3, 17u << 16, 3000), true},
      {"chosen to flood, 17 buckets", 17, flood::FloodKeys(17, 3, 20000), true},
      {"chosen to flood, 4,999 buckets", 4999, flood::FloodKeys(4999, 3, 12000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> values(c.keys.size());
    std::vector<uint32_t> firstHomes;
    double worstMean = 0;
    uint32_t farthest = 0;
    for (int t = 0; t < tables; ++t) {
      Map map;
      map.InitHashTable(c.buckets);
      for (size_t i = 0; i < c.keys.size(); ++i) map.SetAt(c.keys[i], &values[i]);
      ASSERT_EQ(map.GetTableCount(), 1u);
      slc::OverflowTable& table = Peer::Tables(map)[0];
      ASSERT_EQ(table.Seeded(), c.seeded);
      const uint32_t mask = table.SlotCount() - 1;
      uint64_t distances = 0;
      for (uint32_t slot = 0; slot <= mask; ++slot) {
        if (table.IndexAt(slot) == slc::OverflowTable::kNoIndex) continue;
        const uint32_t distance = (slot - Peer::Home(map, 0, Peer::Slots(table)[slot].key)) & mask;
        distances += distance;
        farthest = std::max(farthest, distance);
      }
      worstMean = std::max(worstMean, double(distances) / c.keys.size());
      ASSERT_EQ(map.CheckInvariants(), nullptr);
      std::vector<uint32_t> homes;
      for (uint32_t key : c.keys) homes.push_back(Peer::Home(map, 0, key));
      if (t == 0) {
        firstHomes = homes;
      } else if (c.seeded) {
        EXPECT_NE(homes, firstHomes) << "map " << t << " places the keys as the first did";
      }
    }
    std::printf("%-44s %d maps, %s: at most %.2f slots from home on average, %u at most\n", c.name,
                tables, c.seeded ? "seeded" : "fixed", worstMean, farthest);
    // Under the fixed placement alone the flooding keys lay thousands of slots from home.
    EXPECT_LE(worstMean, 1.0);
    EXPECT_LE(farthest, 64u);
  }
}

// Someone who knows the fixed placement and the table's state chooses each key to crowd
// the table as far as it allows without taking the seed: keys of one bucket whose homes
// lie in one part of the slots (all of them, or three quarters), each kept only when it leaves
// every run at most kLongestFixedRun long, so that the table fills to its limit before
// each doubling. The table stays fixed, and its rules (no run longer than that among
// them) hold after every doubling: that bound is the most such a chooser can make a
// lookup cost.
TEST(CMap, KeysCrowdedAsFarAsTheFixedPlacementAllowsKeepEveryRunShort) {
  constexpr uint32_t kInverse = 0x0E8B2F51u;  // of the fixed hash's multiplier
  std::mt19937 random(20261225);
  for (uint64_t quarters : {4u, 3u}) {  // the homes lie in the first quarters / 4 of the slots
    SCOPED_TRACE(testing::Message() << "homes in " << quarters << "/4 of the slots");
    Map map;
    map.InitHashTable(17);
    int value = 0;
    uint32_t doublings = 0, size = 0, refused = 0;
    for (int attempt = 0; attempt < 400000; ++attempt) {
      if (doublings == 8 && !Peer::Tables(map)[0].HasRoomForOne()) break;  // full at 4,096 slots
      const uint32_t key = static_cast<uint32_t>(random() * quarters / 4) * kInverse;
      if (key % 17 != 3 || map.Find(key) != nullptr) continue;
      if (map.GetTableCount() == 1) {
        const slc::OverflowTable& table = Peer::Tables(map)[0];
        if (table.HasRoomForOne() && !table.KeepsRunsShort(key, Peer::Hash(map))) {
          ++refused;
          continue;
        }
      }
      map.SetAt(key, &value);
      if (map.GetTableCount() == 1 && Peer::Tables(map)[0].SlotCount() != size) {
        ASSERT_LT(doublings, 8u);
        size = Peer::Tables(map)[0].SlotCount();
        ++doublings;
        ASSERT_FALSE(Peer::Tables(map)[0].Seeded()) << size << " slots";
        ASSERT_EQ(map.CheckInvariants(), nullptr) << size << " slots";
      }
    }
    std::printf("homes in %u/4 of the slots: %u keys, %u kept out, %u slots\n",
                static_cast<unsigned>(quarters), map.GetCount(), refused, size);
    EXPECT_EQ(map.GetCount(), size / 2);  // every size filled to its limit
    EXPECT_GT(refused, 0u);               // and the chooser did reach the longest run
    EXPECT_FALSE(Peer::Tables(map)[0].Seeded());
    EXPECT_EQ(map.CheckInvariants(), nullptr);
  }
}

// Maps in each layout of heads, each with chains and a table.
std::unique_ptr<Map> RankedMap(std::vector<int>& values) {
  auto map = std::make_unique<Map>();
  map->InitHashTable(4999);
  for (uint32_t i = 0; i < 100; ++i) map->SetAt(i * 7u, &values[i]);  // buckets of their own
  for (uint32_t j = 0; j < 12; ++j) map->SetAt(1 + j * 4999u, &values[100 + j]);  // a table
  return map;
}

std::unique_ptr<Map> DirectMap(std::vector<int>& values) {
  auto map = std::make_unique<Map>();
  map->InitHashTable(97);
  for (uint32_t i = 0; i < 200; ++i) {
    if (i % 97 != 5) map->SetAt(i, &values[i]);  // chains of two and three
  }
  for (uint32_t j = 0; j < 12; ++j) map->SetAt(5 + j * 97u, &values[200 + j]);  // a table
  return map;
}

// The index of the entry listed under key.
uint32_t EntryOf(Map& map, uint32_t key) {
  auto& entries = Peer::Entries(map);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key == key) return i;
  }
  ADD_FAILURE() << "no entry of key " << key;
  return 0;
}

// Moves a key of the table to an empty slot beyond the next empty one, where a lookup
// from its home cannot reach it.
void MoveAKeyAwayFromItsHome(slc::OverflowTable& table) {
  auto* slots = Peer::Slots(table);
  const uint32_t mask = table.SlotCount() - 1;
  uint32_t from = 0;
  while (slots[from].index == slc::OverflowTable::kNoIndex) ++from;
  uint32_t to = (from + 1) & mask;
  for (int gaps = 0; gaps < 2; to = (to + 1) & mask) {
    if (slots[to].index == slc::OverflowTable::kNoIndex) ++gaps;
    if (gaps == 2) break;
  }
  slots[to] = slots[from];
  slots[from].index = slc::OverflowTable::kNoIndex;
}

// Grows the ranked map's table (bucket 1, placed by the fixed hash) to 128 slots with 52
// keys, then lists, past its checks, a dozen more keys of one home slot, which crowd
// that slot's run far past kLongestFixedRun.
void CrowdOneRun(Map& map) {
  int value = 0;
  for (uint32_t j = 12; j < 52; ++j) map.SetAt(1 + j * 4999u, &value);
  slc::OverflowTable& table = Peer::Tables(map)[0];
  ASSERT_EQ(table.SlotCount(), 128u);
  ASSERT_FALSE(table.Seeded());
  const uint32_t home = Peer::Home(map, 0, 1);
  uint32_t crowded = 0;
  for (uint32_t j = 1000; crowded < 12; ++j) {
    if (Peer::Home(map, 0, 1 + j * 4999u) != home) continue;
    table.Add(1 + j * 4999u, 0, Peer::Hash(map), 0);
    ++crowded;
  }
}

// Each rule of CheckInvariants, broken on purpose in a map that held it, is named; a
// rule that is never checked, or checked wrongly, would leave its row unnoticed.
TEST(CMap, CheckInvariantsNamesEachBrokenRule) {
  constexpr uint32_t kNone = slc::OverflowTable::kNoIndex;
  const struct {
    bool direct;  // the layout of heads to break
    const char* rule;
    std::function<void(Map&)> breakIt;
  } cases[] = {
      {false, "a group's count of earlier heads is not the sum",
       [](Map& m) { Peer::Before(m, 1) += 1; }},
      {false, "the heads are not as many as the occupied buckets",
       [=](Map& m) { Peer::Heads(m).push_back(kNone); }},
      {false, "a bucket past the bucket count has a head",
       [=](Map& m) {
         Peer::HighBits(m, 4999 / 64) |= 0x80000000u;  // bucket 5055
         Peer::Heads(m).push_back(kNone);
       }},
      {false, "the heads lack room", [](Map& m) { Peer::Heads(m).shrink_to_fit(); }},
      {false, "an entry is reached from another bucket's head",
       [](Map& m) { Peer::Entries(m)[EntryOf(m, 7)].key = 8; }},
      {false, "a chain is longer than kChainLimit",
       [](Map& m) { Peer::Entries(m)[EntryOf(m, 7)].next = EntryOf(m, 7); }},
      {false, "a chain names an entry past the last",
       [](Map& m) { Peer::Entries(m)[EntryOf(m, 7)].next = 100000; }},
      {false, "the heads reach more or fewer entries than listed",
       [=](Map& m) { Peer::Head(m, 7) = kNone; }},
      {false, "a table's count is not the slots it uses",
       [](Map& m) { Peer::TableCount(Peer::Tables(m)[0]) += 1; }},
      {false, "a table is more than half full",
       [](Map& m) {
         for (uint32_t j = 0; j < 5; ++j) {
           Peer::Tables(m)[0].Add(1 + (100 + j) * 4999u, 0, Peer::Hash(m), 0);
         }
       }},
      {false, "a table's key is not found from its home slot",
       [](Map& m) { MoveAKeyAwayFromItsHome(Peer::Tables(m)[0]); }},
      {false, "a fixed table has a run longer than kLongestFixedRun",
       [](Map& m) { CrowdOneRun(m); }},
      {false, "a table's slot names another entry",
       [](Map& m) {
         slc::OverflowTable& table = Peer::Tables(m)[0];
         table.SetIndexAt(table.Find(1, Peer::Hash(m)), EntryOf(m, 7));
       }},
      {false, "a head names a table of another bucket",
       [](Map& m) { Peer::TableBucket(Peer::Tables(m)[0]) = 2; }},
      {true, "a table belongs to no bucket, or to two",
       [](Map& m) { Peer::Tables(m).emplace_back(9, 16); }},
      {true, "an entry is not found under its key",
       [](Map& m) { Peer::Entries(m)[EntryOf(m, 97)].key = 0; }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[3].key ^= 0x100; }},
      // Bucket 3 holds the keys 197, 100 and 3, in that order.
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[3].key2 ^= 0x100; }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[3].value2 += 1; }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[3].tag = 0; }},
      // A table's head must send every lookup on to the table.
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[5].tag = 0; }},
      // A lookup reads the value in the table's slot, never the entry's.
      {true, "a table's slot holds another value than its entry",
       [](Map& m) {
         slc::OverflowTable& table = Peer::Tables(m)[0];
         Peer::Slots(table)[table.Find(5, Peer::Hash(m))].value += sizeof(int);
       }},
      // ... and goes to the slots that the table's head names, probing them as its shape says.
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[5].slots += 1; }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[5].shape ^= slc::OverflowTable::kSeededShape; }},
      // A head is read before what it names: an empty bucket's copies and a one-entry
      // chain's second copy hold null values, and a table's hold a key of another bucket.
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) {
         int* removed = nullptr;
         m.RemoveKey(10, removed);
         m.RemoveKey(107, removed);
         Peer::Direct(m)[10].value = removed;
       }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) {
         int* removed = nullptr;
         m.RemoveKey(108, removed);
         Peer::Direct(m)[11].value2 = removed;
       }},
      {true, "a direct head does not mirror its chain's first two entries",
       [](Map& m) { Peer::Direct(m)[5].key = 5; }},
      {true, "the direct heads are not one per bucket", [](Map& m) { Peer::Direct(m).pop_back(); }},
      {true, "ranked heads beside direct ones", [](Map& m) { Peer::Ranked(m).Create(97); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<int> values(300);
    std::unique_ptr<Map> map = c.direct ? DirectMap(values) : RankedMap(values);
    ASSERT_EQ(Peer::Direct(*map).empty(), !c.direct);
    ASSERT_EQ(map->GetTableCount(), 1u);
    ASSERT_EQ(map->CheckInvariants(), nullptr);
    c.breakIt(*map);
    const char* broken = map->CheckInvariants();
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(std::strstr(broken, c.rule), nullptr) << broken;
  }
}

#if defined(SLC_CHECK_INVARIANTS)
// Debug and sanitizer builds check the rules the containers' comments state: a broken
// one ends the process and says which. A caller's broken promise is caught as it is made;
// a broken rule of the map's own, at the next change.
TEST(InvariantsDeathTest, ABrokenRuleEndsTheProcessAndSaysWhich) {
  CMap<uint32_t, int*> map;
  map.InitHashTable(17);
  int value = 0;
  map.SetAt(1, &value);
  EXPECT_DEATH(map.SetAt(1, &value), "CMap::SetAt on a key that is listed already");
  for (uint32_t k = 2; k < 6; ++k) map.SetAt(k, &value);
  Peer::Entries(map)[EntryOf(map, 3)].key = 4 + 17;
  EXPECT_DEATH(map.SetAt(100, &value), "an entry is reached from another bucket's head");
}
#endif

}  // namespace
