// Running out of memory: every allocation an operation makes is failed in turn. Guarded
// operations answer false and change nothing; nothing leaks; no item ends up both listed
// and spare; the center stays usable.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/AllocationControl.h"
#include "support/CenterFixture.h"
#include "support/CenterPeer.h"
#include "support/Records.h"

namespace {

using namespace records;

// Makes chosen allocations fail while a server list center is built, filled or emptied, and
// compares live allocation counts to find leaks. The insert tests set up a center, run an
// operation under a failing allocation and then inspect the lists through CenterPeer, so a
// half-finished insert shows as a wrong answer or an item out of place. The failure setting and
// the allocation count are shared by the whole program, so tests that arm a failure by hand set it
// back to 0 before going on. The consistency check here walks each region's five lists and then
// the center's own.
bool EveryListConsistent(const CServerListCenter& center) {
  bool regionsConsistent = true;
  // The result is only ever and-ed, so one bad region keeps it false whatever later regions
  // answer.
  CenterPeer::Regions(center).ForEach([&](const slc::RegionInfo& region) {
    regionsConsistent =
        regionsConsistent && EveryItemInOnePlace(region.GameTypes()) &&
        EveryItemInOnePlace(region.GameKinds()) && EveryItemInOnePlace(region.GameServers()) &&
        EveryItemInOnePlace(region.GameStations()) && EveryItemInOnePlace(region.UserBuyRooms());
  });
  return regionsConsistent && EveryItemInOnePlace(CenterPeer::GameTypes(center)) &&
         EveryItemInOnePlace(CenterPeer::GameKinds(center)) &&
         EveryItemInOnePlace(CenterPeer::GameServers(center)) &&
         EveryItemInOnePlace(CenterPeer::GameStations(center)) &&
         EveryItemInOnePlace(CenterPeer::UserBuyRooms(center)) &&
         EveryItemInOnePlace(CenterPeer::Regions(center));
}

TEST(AllocationFailure, TheFactoryAnswersNullAndLeavesNothingAllocated) {
  const int64_t before = alloc_control::LiveAllocations();
  uint64_t points = alloc_control::ForEachAllocationFailure(
      [] {
        void* center = CreateServerListCenter(IID_IServerListCenter, VER_IServerListCenter);
        // Both outcomes are pinned down: an undisturbed run must give a center, and a failed
        // allocation must give null, never a partly built one.
        if (!alloc_control::FailureHappened()) {
          EXPECT_NE(center, nullptr);
        } else {
          EXPECT_EQ(center, nullptr);
        }
        // The center has to go before the count is compared, or a live one would look like a leak.
        if (center != nullptr) static_cast<IServerListCenter*>(center)->Release();
      },
      [before](uint64_t) { EXPECT_EQ(alloc_control::LiveAllocations(), before); });
  // One center and seven bucket arrays make at least 8 points, hence more than 7.
  EXPECT_GT(points, 7u);  // the center and at least one bucket array per sized map

  // A refused interface leaves nothing allocated either.
  EXPECT_EQ(CreateServerListCenter(IID_IServerListCenter, 0x01030100), nullptr);
  EXPECT_EQ(alloc_control::LiveAllocations(), before);
}

// One guarded operation: it runs against a center, and `listed` tells whether its entry
// is there afterwards.
struct GuardedInsert {
  const char* name;
  // Called up to three times on the same center with the same record: under the failure, again if
  // that was refused, and once more as a duplicate. It must therefore not change its record.
  std::function<bool(CServerListCenter&)> run;
  // Reads the center only, because its answer is held against what the insert itself returned.
  std::function<bool(const CServerListCenter&)> listed;
};

TEST(AllocationFailure, InsertsAnswerFalseAndLeaveTheListsConsistent) {
  const tagGameType type = Type(1);
  const tagGameKind kind = Kind(1);
  // Kind 1 is the kind that region 1 offers, so this insert has to place a copy in the region as
  // well.
  const tagGameServer server = Server(1, 1, 5);
  const tagGameStation station = Station(1, 1);
  const tagUserBuyRoom room = Room(1, 1);
  // Region 1 is already in each fresh center, so this one needs another identifier, and its entry
  // below expects a count of 2 and not 1.
  const tagRegion region = Region(2);
  const tagLobbys lobby = Lobby(1);
  const tagRegionGameType regionType = RegionType(1, type);
  const tagRegionGameStation regionStation = RegionStation(1, station);
  const tagRegionUserBuyRoom regionRoom = RegionRoom(1, room);
  const tagRegionGameServer regionServer = RegionServer(1, Server(1, 2));
  // The lambdas capture the records above by reference, so the records have to outlive this table.
  const GuardedInsert inserts[] = {
      {"type", [&](CServerListCenter& c) { return c.InsertGameType(&type); },
       [](const CServerListCenter& c) { return c.SearchGameType(1) != nullptr; }},
      {"kind", [&](CServerListCenter& c) { return c.InsertGameKind(&kind); },
       [](const CServerListCenter& c) { return c.SearchGameKind(1) != nullptr; }},
      {"server", [&](CServerListCenter& c) { return c.InsertGameServer(&server); },
       [](const CServerListCenter& c) { return c.SearchGameServer(1, 1) != nullptr; }},
      {"station", [&](CServerListCenter& c) { return c.InsertGameStation(&station); },
       [](const CServerListCenter& c) { return c.SearchGameStation(1, 1) != nullptr; }},
      {"room", [&](CServerListCenter& c) { return c.InsertUserBuyRoom(&room); },
       [](const CServerListCenter& c) { return c.GetUserBuyRoomCount() == 1; }},
      {"lobby", [&](CServerListCenter& c) { return c.InsertLobbys(&lobby); },
       [](const CServerListCenter& c) { return c.GetLobbysCount() == 1; }},
      {"region", [&](CServerListCenter& c) { return c.InsertRegion(&region); },
       [](const CServerListCenter& c) { return c.GetRegionCount() == 2; }},
      {"region type", [&](CServerListCenter& c) { return c.InsertRegionGameType(&regionType); },
       [](const CServerListCenter& c) {
         // Find(1) can be dereferenced unchecked because region 1 is inserted before each run.
         return CenterPeer::Regions(c).Find(1)->GetGameTypeCount() == 1;
       }},
      {"region station",
       [&](CServerListCenter& c) { return c.InsertRegionGameStation(&regionStation); },
       [](const CServerListCenter& c) {
         return CenterPeer::Regions(c).Find(1)->GetGameStationCount() == 1;
       }},
      {"region room", [&](CServerListCenter& c) { return c.InsertRegionUserBuyRoom(&regionRoom); },
       [](const CServerListCenter& c) {
         return CenterPeer::Regions(c).Find(1)->GetUserBuyRoomCount() == 1;
       }},
      {"region server",
       [&](CServerListCenter& c) { return c.InsertRegionGameServer(&regionServer); },
       [](const CServerListCenter& c) {
         return CenterPeer::Regions(c).Find(1)->GetGameServerCount() == 1;
       }},
  };

  for (const GuardedInsert& insert : inserts) {
    SCOPED_TRACE(insert.name);
    // Each run starts from the same fresh center, with region 1 offering kind 1 so that a
    // server insert also allocates in the region; the n-th allocation of the insert fails.
    for (uint64_t n = 1;; ++n) {
      // Taken before the center exists, so the check after center.reset() covers the setup, the
      // failed insert and the retry together.
      const int64_t before = alloc_control::LiveAllocations();
      CenterPtr center = MakeCenter();
      tagRegion home = Region(1);
      tagRegionGameKind offer = RegionKind(1, kind);
      ASSERT_TRUE(center->InsertRegion(&home) && center->InsertRegionGameKind(&offer));
      // Armed only after the setup; otherwise the setup's own allocations would use up the count
      // and n would not refer to the insert.
      alloc_control::FailNthAllocation(n);
      const bool result = insert.run(*center);
      const bool failed = alloc_control::FailureHappened();
      // Disarmed before the checks and the retry, which may allocate themselves and must not be
      // hit.
      alloc_control::FailNthAllocation(0);
      // The answer has to match the list, but a failure need not mean false: a server whose region
      // copy fails can still be listed in the center.
      EXPECT_EQ(result, insert.listed(*center)) << "allocation " << n;
      EXPECT_TRUE(EveryListConsistent(*center)) << "allocation " << n;
      if (!failed) {
        EXPECT_TRUE(result);
        EXPECT_GT(n, 1u);  // the insert allocated at least once
      }
      // Still usable: a refused insert now succeeds, and then the key is listed.
      if (!result) {
        EXPECT_TRUE(insert.run(*center)) << "allocation " << n;
      }
      // By now the key is listed, by the first run or by the retry, so a repeat must be refused as
      // a duplicate.
      EXPECT_FALSE(insert.run(*center));
      center.reset();
      EXPECT_EQ(alloc_control::LiveAllocations(), before) << "allocation " << n;
      // A run without a failure means n has passed the last allocation. An insert that allocates 3
      // times runs with n = 1 to 4 and stops at 4.
      if (!failed) break;
    }
  }
}

TEST(AllocationFailure, AServerRefusedByARegionIsStillListedInTheCenter) {
  CenterPtr center = MakeCenter();
  tagRegion home = Region(1);
  tagRegionGameKind offer = RegionKind(1, Kind(1));
  ASSERT_TRUE(center->InsertRegion(&home) && center->InsertRegionGameKind(&offer));
  // Use up the region's spare capacity so its copy must allocate, then fail that.
  tagGameServer warmUp = Server(1, 1);
  ASSERT_TRUE(center->InsertGameServer(&warmUp));
  tagGameServer server = Server(1, 2, 4);
  uint64_t failed = 0;
  alloc_control::ForEachAllocationFailure(
      [&] {
        // Takes the server out again so that each run inserts an absent key. Both answers are
        // ignored: the first delete finds nothing, and the insert may be hit by the failure.
        center->DeleteGameServer(1, 2);
        center->InsertGameServer(&server);
      },
      [&](uint64_t failedAt) {
        // Counts only the runs reported with a failure, so the check after the loop proves that
        // failures really struck.
        if (failedAt != 0) ++failed;
        EXPECT_TRUE(EveryListConsistent(*center));
      });
  EXPECT_GT(failed, 0u);
  EXPECT_NE(center->SearchGameServer(1, 2), nullptr);
  // The warm-up server and server 2 make 2, so the repeated runs have left no extra copies in the
  // region.
  EXPECT_EQ(CenterPeer::Regions(*center).Find(1)->GetGameServerCount(), 2u);
}

TEST(AllocationFailure, RemovalsNeverAllocate) {
  CenterPtr center = MakeCenter();
  tagRegion home = Region(1);
  tagRegionGameKind offer = RegionKind(1, Kind(1));
  ASSERT_TRUE(center->InsertRegion(&home) && center->InsertRegionGameKind(&offer));
  for (uint16_t id = 1; id <= 6; ++id) {
    // Each server has its own identifier as its online count, so the kind's total is 1+2+3+4+5+6 =
    // 21.
    tagGameServer server = Server(1, id, id);
    tagGameType type = Type(id);
    ASSERT_TRUE(center->InsertGameServer(&server) && center->InsertGameType(&type));
  }
  tagGameKind kind = Kind(1);
  ASSERT_TRUE(center->InsertGameKind(&kind));
  center->RecountKindOnline(1);
  ASSERT_EQ(center->SearchGameKind(1)->GameKind.OnlineCount, 21u);
  // Every store is empty, so each first give-back fills a slot made at allocation.
  const struct {
    const char* name;
    std::function<void()> run;
  } removals[] = {
      {"delete", [&] { EXPECT_TRUE(center->DeleteGameServer(1, 3)); }},
      {"clear", [&] { center->ClearGameServers(); }},
      {"reset", [&] { center->ResetServerList(); }},
  };
  // The three removals run in this order on one center: delete takes one server, clear the other
  // five, and reset the types, kinds and regions. The counts after the loop rely on all three.
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.name);
    alloc_control::Counter counter;
    // With the very first allocation set to fail, a single one anywhere in the removal is
    // recorded, besides being counted.
    alloc_control::FailNthAllocation(1);
    removal.run();
    EXPECT_FALSE(alloc_control::FailureHappened());
    alloc_control::FailNthAllocation(0);
    EXPECT_EQ(counter.Allocations(), 0u);
    EXPECT_TRUE(EveryListConsistent(*center));
  }
  EXPECT_EQ(center->GetGameServerCount(), 0u);
  EXPECT_EQ(center->GetGameTypeCount(), 0u);
  EXPECT_EQ(center->GetRegionCount(), 0u);
  EXPECT_EQ(CenterPeer::Regions(*center).Store().GetCount(), 1);
  // The region is already empty while it waits in the store, not just once it is reused.
  EXPECT_EQ(CenterPeer::Regions(*center).Store().GetAt(0)->GetGameServerCount(), 0u);
  tagGameServer next = Server(1, 9, 2);
  ASSERT_TRUE(center->InsertGameServer(&next) && center->InsertGameKind(&kind));
  center->RecountKindOnline(1);
  // Only server 9 with 2 online is listed, so the total is 2 and nothing of the earlier 21
  // survives in the reused kind item.
  EXPECT_EQ(center->SearchGameKind(1)->GameKind.OnlineCount, 2u);
}

}  // namespace
