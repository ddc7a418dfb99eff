// The containers under every list: the pointer array's growth rule and checks, the
// bucket-count rule, the keyed map, and the list's recycling and cursor protocol.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/CMap.h"
#include "store/CArrayTemplate.h"
#include "store/ItemList.h"
#include "store/PrimeRule.h"
#include "support/AllocationControl.h"

namespace {

using IntPtrArray = CArrayTemplate<int*, int* const&>;

TEST(CArrayTemplate, GrowsByAnEighthClampedBetweenFourAndTenTwentyFour) {
  IntPtrArray array;
  EXPECT_EQ(array.GetCapacity(), 0);
  std::vector<int32_t> capacities;
  int32_t last = 0;
  for (int i = 0; i < 20000; ++i) {
    array.Add(nullptr);
    if (array.GetCapacity() != last) {
      last = array.GetCapacity();
      capacities.push_back(last);
    }
  }
  const std::vector<int32_t> expectedStart = {5, 10, 15, 20, 25, 30, 35, 40, 46, 52, 59};
  ASSERT_GE(capacities.size(), expectedStart.size());
  EXPECT_EQ(std::vector<int32_t>(capacities.begin(), capacities.begin() + 11), expectedStart);
  // Each growth happens when the array is full and adds the new slot and a step.
  for (size_t i = 1; i < capacities.size(); ++i) {
    int32_t count = capacities[i - 1];
    int32_t step = std::min(std::max(count / 8, 4), 1024);
    EXPECT_EQ(capacities[i], count + 1 + step) << "growth from " << count;
    if (count >= 8192) {
      EXPECT_EQ(capacities[i] - count, 1025);
    }
  }
  EXPECT_GT(capacities.back(), 8192 + 1025);
}

TEST(CArrayTemplate, IndexChecksRaiseInvalidArgument) {
  IntPtrArray array;
  int a = 1, b = 2;
  EXPECT_THROW(array.GetAt(0), CInvalidArgException);
  EXPECT_THROW(array.RemoveAt(0), CInvalidArgException);
  array.Add(&a);
  array.Add(&b);
  EXPECT_EQ(array.Add(&a), 2);
  EXPECT_THROW(array.GetAt(-1), CInvalidArgException);
  EXPECT_THROW(array.GetAt(3), CInvalidArgException);
  EXPECT_THROW(array.RemoveAt(3), CInvalidArgException);
  EXPECT_THROW(array.RemoveAt(-1), CInvalidArgException);
  array.RemoveAt(0);  // later elements move down
  EXPECT_EQ(array.GetAt(0), &b);
  EXPECT_EQ(array.GetAt(1), &a);
  EXPECT_EQ(array.GetCount(), 2);
}

TEST(CArrayTemplate, RemoveAllKeepsTheBufferForLaterAdds) {
  IntPtrArray array;
  for (int i = 0; i < 12; ++i) array.Add(nullptr);
  ASSERT_EQ(array.GetCapacity(), 15);
  array.RemoveAll();
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetCapacity(), 15);
  alloc_control::Counter counter;
  for (int i = 0; i < 15; ++i) array.Add(nullptr);
  EXPECT_EQ(counter.Allocations(), 0u);
  array.Add(nullptr);
  EXPECT_EQ(counter.Allocations(), 1u);
}

TEST(CArrayTemplate, ReservingReachesTheSameCapacityAsAddingOneByOne) {
  for (int32_t start : {0, 3, 5, 40, 8191, 9000}) {
    for (int32_t extra : {1, 2, 7, 100, 5000}) {
      IntPtrArray oneByOne, reserved;
      for (int32_t i = 0; i < start; ++i) {
        oneByOne.Add(nullptr);
        reserved.Add(nullptr);
      }
      reserved.ReserveForAdds(extra);
      int32_t capacityAfterReserve = reserved.GetCapacity();
      alloc_control::Counter counter;
      for (int32_t i = 0; i < extra; ++i) reserved.Add(nullptr);
      EXPECT_EQ(counter.Allocations(), 0u);
      for (int32_t i = 0; i < extra; ++i) oneByOne.Add(nullptr);
      EXPECT_EQ(capacityAfterReserve, oneByOne.GetCapacity()) << start << " + " << extra;
    }
  }
}

TEST(CArrayTemplate, FailedGrowthLeavesTheArrayUnchanged) {
  IntPtrArray array;
  int a = 1;
  for (int i = 0; i < 5; ++i) array.Add(&a);
  alloc_control::FailNthAllocation(1);
  EXPECT_THROW(array.Add(&a), std::bad_alloc);
  alloc_control::FailNthAllocation(0);
  EXPECT_EQ(array.GetCount(), 5);
  EXPECT_EQ(array.GetCapacity(), 5);
  EXPECT_EQ(array.GetAt(4), &a);
}

TEST(PrimeRule, TakesTheLargestPrimeNotAboveTheNominalSize) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {100, 97}, {1000, 997}, {5000, 4999}, {2000, 1999}, {500, 499}, {20, 19},
      {17, 17},  {4, 3},      {5, 5},       {3, 3},       {2, 2},     {0, 0},
  };
  for (const auto& [nominal, prime] : cases) {
    EXPECT_EQ(slc::LargestPrimeNotAbove(nominal), prime) << nominal;
  }
  // The rule as it is stated, divisors up to n / 2, for every size up to 20,000.
  uint32_t largest = 3;
  for (uint32_t n = 4; n <= 20000; ++n) {
    bool divisible = false;
    for (uint32_t d = 2; d <= n / 2 && !divisible; ++d) divisible = n % d == 0;
    if (!divisible) largest = n;
    ASSERT_EQ(slc::LargestPrimeNotAbove(n), largest) << n;
  }
}

#if defined(SLC_CHECK_INVARIANTS)
// Debug and sanitizer builds check the rules the containers' comments state: a broken
// one ends the process and says which.
TEST(InvariantsDeathTest, ABrokenRuleEndsTheProcessAndSaysWhich) {
  CMap<uint32_t, int*> map;
  map.InitHashTable(17);
  int value = 0;
  map.SetAt(1, &value);
  EXPECT_DEATH(map.SetAt(1, &value), "CMap::SetAt on a key that is listed already");
}
#endif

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
  EnumPosition position = map.GetStartPosition();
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
      EnumPosition position = map.GetStartPosition();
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

struct Item {
  int payload;
};
using List = slc::ItemList<uint32_t, Item>;

TEST(ItemList, ReusesTheItemGivenBackLastFirst) {
  List list(5000);
  EXPECT_EQ(list.BucketCount(), 4999u);
  Item* a = list.Insert(1, [](Item& i) { i.payload = 1; });
  Item* b = list.Insert(2, [](Item& i) { i.payload = 2; });
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(list.Insert(1, [](Item& i) { i.payload = 99; }), nullptr);  // never updates
  EXPECT_EQ(a->payload, 1);

  EXPECT_EQ(list.Remove(1), a);
  EXPECT_EQ(list.Remove(2), b);
  EXPECT_EQ(list.Remove(2), nullptr);
  EXPECT_EQ(a->payload, 1);  // a spare keeps its contents until reused

  alloc_control::Counter counter;
  EXPECT_EQ(list.Insert(7, [](Item& i) { i.payload = 7; }), b);
  EXPECT_EQ(list.Insert(8, [](Item& i) { i.payload = 8; }), a);
  EXPECT_EQ(counter.Allocations(), 0u);
  EXPECT_EQ(a->payload, 8);
  EXPECT_EQ(list.Find(8), a);
}

TEST(ItemList, EmptyingIntoTheStoreKeepsBucketsAndFeedsLaterInserts) {
  List list(0);
  EXPECT_EQ(list.BucketCount(), 17u);
  std::vector<Item*> items;
  for (uint32_t k = 0; k < 6; ++k) items.push_back(list.Insert(k, [](Item&) {}));
  std::vector<Item*> walk;
  list.ForEach([&walk](Item& item) { walk.push_back(&item); });
  list.EmptyIntoStore();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.BucketCount(), 17u);
  ASSERT_EQ(list.Store().GetCount(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(list.Store().GetAt(i), walk[i]);  // walk order
  alloc_control::Counter counter;
  EXPECT_EQ(list.Insert(100, [](Item&) {}), walk.back());
  EXPECT_EQ(counter.Allocations(), 0u);
  list.EmptyIntoStore();
  list.EmptyIntoStore();  // an empty list is left as it is
  EXPECT_EQ(list.Store().GetCount(), 6);
}

// Inserts told how many items are coming grow the map's entries, its heads and the store
// once each on the way there, instead of step by step; giving every item back then
// allocates nothing.
TEST(ItemList, InsertsToldTheComingCountGrowOnce) {
  List list(5000);
  alloc_control::Counter counter;
  for (uint32_t k = 0; k < 150; ++k) {
    ASSERT_NE(list.Insert(
                  k * 2654435761u, [](Item&) {}, [] { return uint32_t(150); }),
              nullptr);
  }
  EXPECT_EQ(counter.Allocations(), 150u + 3u);
  list.EmptyIntoStore();
  EXPECT_EQ(counter.Allocations(), 150u + 3u);
  EXPECT_EQ(list.Store().GetCount(), 150);
}

TEST(ItemList, CursorWalksEveryEntryThenStartsOver) {
  List list(20);
  EnumPosition cursor = nullptr;
  EXPECT_EQ(list.Enum(cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
  for (uint32_t k = 1; k <= 3; ++k) list.Insert(k, [k](Item& i) { i.payload = int(k); });
  std::set<Item*> seen;
  for (int call = 0; call < 3; ++call) {
    Item* item = list.Enum(cursor);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(seen.insert(item).second);
    EXPECT_EQ(cursor == nullptr, call == 2);
  }
  Item* again = list.Enum(cursor);
  EnumPosition fresh = nullptr;
  EXPECT_EQ(again, list.Enum(fresh));  // a null cursor starts a new walk
}

TEST(ItemList, RemovalsNeverAllocateAndAFailedInsertChangesNothing) {
  List list(20);
  // Items allocated one by one, then given back: the store must take all of them
  // without growing, whatever the growth step of the array would be.
  for (uint32_t k = 0; k < 10; ++k) list.Insert(k, [](Item&) {});
  for (uint32_t k = 0; k < 3; ++k) list.Insert(k + 100, [](Item&) {});
  for (uint32_t k = 100; k < 103; ++k) list.Remove(k);
  alloc_control::Counter counter;
  alloc_control::FailNthAllocation(1);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_NE(list.Remove(k), nullptr);
  list.EmptyIntoStore();
  EXPECT_FALSE(alloc_control::FailureHappened());
  alloc_control::FailNthAllocation(0);
  EXPECT_EQ(counter.Allocations(), 0u);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Store().GetCount(), 13);

  // Every spare reused, then an insert that must allocate fails at each of its
  // allocations in turn and leaves every item in exactly one place.
  for (uint32_t k = 0; k < 13; ++k) list.Insert(k, [](Item&) {});
  ASSERT_EQ(list.Store().GetCount(), 0);
  const uint64_t points = alloc_control::ForEachAllocationFailure(
      [&] {
        try {
          list.Insert(50, [](Item&) {});
        } catch (const std::bad_alloc&) {
        }
      },
      [&](uint64_t failedAt) {
        if (failedAt == 0) return;
        EXPECT_EQ(list.Find(50), nullptr) << "allocation " << failedAt;
        EXPECT_EQ(list.Count(), 13u);
        EXPECT_EQ(list.Store().GetCount(), 0);
      });
  EXPECT_GT(points, 0u);
  std::set<Item*> places;
  list.ForEach([&places](Item& i) { places.insert(&i); });
  EXPECT_EQ(places.size(), 14u);
  list.EmptyIntoStore();
  EXPECT_EQ(list.Store().GetCount(), 14);
}

}  // namespace
