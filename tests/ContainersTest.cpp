// The containers under every list: the pointer array's growth rule and checks, the
// bucket-count rule, and the list's recycling and cursor protocol. The keyed map has its
// own tests (MapTest.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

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
