// Regions: the region object's own lists, the center's registry and routers, and the
// placement of servers into the regions that offer their kind.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "support/AllocationControl.h"
#include "support/CenterFixture.h"
#include "support/Records.h"

namespace {

using namespace records;
using slc::RegionInfo;

// Checks how a region keeps its own copies of records and how the center gets records into
// regions. A region refuses null and keys it already lists, keeps the first copy, and on reset
// moves its items to stores for reuse. The center routes links by RegionID, and copies an inserted
// server into the regions that offer its kind at that moment; PlaceServersInRegions does the same
// for servers already listed. Lists are read with cursors that start as null and are null again
// after the last entry.
TEST(RegionObject, StartsEmptyWithItsOwnBucketCounts) {
  RegionInfo region;
  const tagRegion zero{};
  EXPECT_EQ(std::memcmp(region.GetRegionInfo(), &zero, sizeof zero), 0);
  EXPECT_EQ(region.GameTypes().BucketCount(), 19u);
  EXPECT_EQ(region.GameKinds().BucketCount(), 997u);
  EXPECT_EQ(region.GameServers().BucketCount(), 4999u);
  EXPECT_EQ(region.GameStations().BucketCount(), 1999u);
  EXPECT_EQ(region.UserBuyRooms().BucketCount(), 4999u);
  EnumPosition cursor = nullptr;
  EXPECT_EQ(region.EnumUserBuyRoom(cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(region.GetGameTypeCount() + region.GetGameKindCount() + region.GetGameServerCount() +
                region.GetGameStationCount() + region.GetUserBuyRoomCount(),
            0u);
  EXPECT_TRUE(region.ResetRegion());  // on an empty region: only the descriptor is zeroed
}

TEST(RegionObject, InsertsCopiesThatNeverUpdateAndResetsIntoItsStores) {
  RegionInfo region;
  tagRegion descriptor = Region(3, "east", 77);
  EXPECT_TRUE(region.SetRegionInfo(&descriptor));
  EXPECT_EQ(std::memcmp(region.GetRegionInfo(), &descriptor, sizeof descriptor), 0);

  EXPECT_FALSE(region.InsertGameType(nullptr));
  EXPECT_FALSE(region.InsertGameKind(nullptr));
  EXPECT_FALSE(region.InsertGameServer(nullptr));
  EXPECT_FALSE(region.InsertGameStation(nullptr));
  EXPECT_FALSE(region.InsertUserBuyRoom(nullptr));

  // Both types have key 1 and differ only in SortID, so reading 5 back shows that the refused
  // insert did not overwrite the first copy.
  tagGameType type = Type(1, 5), typeAgain = Type(1, 6);
  EXPECT_TRUE(region.InsertGameType(&type));
  EXPECT_FALSE(region.InsertGameType(&typeAgain));
  EnumPosition cursor = nullptr;
  EXPECT_EQ(region.EnumGameType(cursor)->GameType.SortID, 5);

  // The first two servers share ServerID 9, and the first and third have their identifiers
  // swapped. A key made from ServerID alone, or from the sum of both numbers, would refuse one of
  // them.
  tagGameServer servers[] = {Server(1, 9), Server(2, 9), Server(9, 1)};
  tagGameStation stations[] = {Station(1, 4), Station(2, 4)};
  for (const tagGameServer& s : servers) EXPECT_TRUE(region.InsertGameServer(&s));
  for (const tagGameStation& s : stations) EXPECT_TRUE(region.InsertGameStation(&s));
  tagUserBuyRoom room = Room(1, 1);
  EXPECT_TRUE(region.InsertUserBuyRoom(&room));

  auto walk = WalkAll<CRegionInfo, tagGameServerItem>(region, &CRegionInfo::EnumGameServer);
  ASSERT_EQ(walk.size(), 3u);
  // The set drops repeated pointers, so a size of three proves that the walk met three different
  // items.
  EXPECT_EQ(std::set<const tagGameServerItem*>(walk.begin(), walk.end()).size(), 3u);
  cursor = nullptr;
  // The third call returns the last item and sets the cursor to null. That is also the start
  // value, so a fourth call begins again at the first item.
  for (int i = 0; i < 3; ++i) region.EnumGameServer(cursor);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(region.EnumGameServer(cursor), walk.front());

  EXPECT_TRUE(region.ResetRegion());
  const tagRegion zero{};
  EXPECT_EQ(std::memcmp(region.GetRegionInfo(), &zero, sizeof zero), 0);
  EXPECT_EQ(region.GetGameServerCount() + region.GetGameTypeCount() + region.GetGameStationCount() +
                region.GetUserBuyRoomCount(),
            0u);
  // The reset keeps the items instead of freeing them: the three servers and two stations now wait
  // in the stores of their lists.
  EXPECT_EQ(region.GameServers().Store().GetCount(), 3);
  EXPECT_EQ(region.GameStations().Store().GetCount(), 2);
  EXPECT_EQ(region.GameServers().BucketCount(), 4999u);

  // Counting starts after the reset. Zero allocations for the insert below means that the item
  // came from the store and that listing it needed no new memory either.
  alloc_control::Counter counter;
  tagGameServer next = Server(5, 5);
  ASSERT_TRUE(region.InsertGameServer(&next));
  EXPECT_EQ(counter.Allocations(), 0u);
  cursor = nullptr;
  const tagGameServerItem* reused = region.EnumGameServer(cursor);
  EXPECT_EQ(reused, walk.back());  // appended last by the reset, reused first
  EXPECT_EQ(reused->GameServer.KindID, 5);
  EXPECT_NE(reused->UpdateTime, 0u);
}

// OffersKind answers from the region's kind list as it stands, whichever way a kind came
// in, for every KindID from 0 to 65535, and forgets every kind on ResetRegion.
TEST(RegionObject, OffersExactlyTheKindsItsKindListHolds) {
  RegionInfo region;
  // The values include both ends of the 16-bit range and neighbours on each side of multiples of
  // 64, such as 63 and 64, where an index error in a bitmap would show.
  const std::set<uint16_t> listed = {0, 1, 63, 64, 127, 128, 999, 4097, 65534, 65535};
  for (uint16_t kindId : listed) {
    const tagGameKind kind = Kind(kindId);
    ASSERT_TRUE(region.InsertGameKind(&kind));
  }
  const tagGameKind again = Kind(64, 9);
  EXPECT_FALSE(region.InsertGameKind(&again));  // refused, and still offered
  // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
  // never end.
  for (uint32_t kindId = 0; kindId <= 65535; ++kindId) {
    ASSERT_EQ(region.OffersKind(static_cast<uint16_t>(kindId)), listed.count(kindId) == 1)
        << kindId;
  }
  ASSERT_TRUE(region.ResetRegion());
  for (uint32_t kindId = 0; kindId <= 65535; ++kindId) {
    ASSERT_FALSE(region.OffersKind(static_cast<uint16_t>(kindId))) << kindId;
  }
  // The reused kind items carry their old KindIDs; only what is listed again counts.
  const tagGameKind back = Kind(999);
  ASSERT_TRUE(region.InsertGameKind(&back));
  EXPECT_TRUE(region.OffersKind(999));
  EXPECT_FALSE(region.OffersKind(65535));
}

TEST(RegionRegistry, RegistersOnceAndRoutesOnlyToRegisteredRegions) {
  CenterPtr center = MakeCenter();
  tagRegion first = Region(1, "first"), again = Region(1, "again");
  EXPECT_TRUE(center->InsertRegion(&first));
  EXPECT_FALSE(center->InsertRegion(&again));
  EXPECT_EQ(center->GetRegionCount(), 1u);
  EnumPosition cursor = nullptr;
  CRegionInfo* region = center->EnumRegion(cursor);
  // With a single region listed, the first call already reaches the end and clears the cursor.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_STREQ(region->GetRegionInfo()->RegionName, "first");

  // Every router refuses null links and unknown regions, and never consults the center.
  tagGameType type = Type(1);
  tagGameKind kind = Kind(99);  // the center does not list kind 99
  tagGameStation station = Station(5, 1);
  tagGameServer server = Server(5, 1);
  tagUserBuyRoom room = Room(5, 1);
  // Region 2 is not registered yet. The same five links are refused now and accepted once it is
  // inserted, so the missing region alone explains the refusals.
  tagRegionGameType typeLink = RegionType(2, type);
  tagRegionGameKind kindLink = RegionKind(2, kind);
  tagRegionGameStation stationLink = RegionStation(2, station);
  tagRegionGameServer serverLink = RegionServer(2, server);
  tagRegionUserBuyRoom roomLink = RegionRoom(2, room);
  EXPECT_FALSE(center->InsertRegionGameType(nullptr));
  EXPECT_FALSE(center->InsertRegionGameKind(nullptr));
  EXPECT_FALSE(center->InsertRegionGameStation(nullptr));
  EXPECT_FALSE(center->InsertRegionGameServer(nullptr));
  EXPECT_FALSE(center->InsertRegionUserBuyRoom(nullptr));
  EXPECT_FALSE(center->InsertRegionGameType(&typeLink));
  EXPECT_FALSE(center->InsertRegionGameKind(&kindLink));
  EXPECT_FALSE(center->InsertRegionGameStation(&stationLink));
  EXPECT_FALSE(center->InsertRegionGameServer(&serverLink));
  EXPECT_FALSE(center->InsertRegionUserBuyRoom(&roomLink));
  EXPECT_EQ(region->GetGameTypeCount(), 0u);

  tagRegion second = Region(2, "second");
  ASSERT_TRUE(center->InsertRegion(&second));
  EXPECT_TRUE(center->InsertRegionGameType(&typeLink));
  EXPECT_TRUE(center->InsertRegionGameKind(&kindLink));
  EXPECT_TRUE(center->InsertRegionGameStation(&stationLink));
  EXPECT_TRUE(center->InsertRegionGameServer(&serverLink));
  EXPECT_TRUE(center->InsertRegionUserBuyRoom(&roomLink));
  EXPECT_FALSE(center->InsertRegionGameKind(&kindLink));  // the region refuses a listed key
  // Links fill the lists of the region only. The center still counts no kinds or servers, although
  // region 2 has taken one of each.
  EXPECT_EQ(center->GetGameKindCount(), 0u);
  EXPECT_EQ(center->GetGameServerCount(), 0u);
  EXPECT_EQ(region->GetGameTypeCount(), 0u);  // the first region is untouched
}

// Regions 1 to 3 offer kinds {1}, {1, 2} and {}; region 4 offers kind 3.
class PlacementTest : public ::testing::Test {
 protected:
  // Kinds are linked before a test inserts servers, since an insert goes by the offers present at
  // that time. The center itself gets no kinds, so placement here rests on the regions' lists
  // alone.
  void SetUp() override {
    center_ = MakeCenter();
    const std::map<uint16_t, std::set<uint16_t>> offers = {
        {1, {1}}, {2, {1, 2}}, {3, {}}, {4, {3}}};
    for (const auto& [regionId, kinds] : offers) {
      tagRegion region = Region(regionId);
      ASSERT_TRUE(center_->InsertRegion(&region));
      for (uint16_t kindId : kinds) {
        tagRegionGameKind link = RegionKind(regionId, Kind(kindId));
        ASSERT_TRUE(center_->InsertRegionGameKind(&link));
      }
    }
  }

  // RegionID -> the keys of the servers it lists.
  std::map<uint16_t, std::multiset<uint32_t>> Placement() {
    // A multiset keeps repeated keys; with a plain set, a server placed twice in one region would
    // look the same as one placed once.
    std::map<uint16_t, std::multiset<uint32_t>> placed;
    EnumPosition regions = nullptr;
    // Null marks both the start and the end of a walk, so the cursor can be tested only after a
    // call. The break handles a center without regions.
    do {
      CRegionInfo* region = center_->EnumRegion(regions);
      if (region == nullptr) break;
      // The lookup creates the entry before any server is seen, so a region without servers
      // appears with an empty multiset, as the expected maps require.
      auto& keys = placed[region->GetRegionInfo()->RegionID];
      for (const tagGameServerItem* item :
           WalkAll<CRegionInfo, tagGameServerItem>(*region, &CRegionInfo::EnumGameServer)) {
        keys.insert(slc::CompositeKey(item->GameServer.ServerID, item->GameServer.KindID));
      }
    } while (regions != nullptr);
    return placed;
  }

  CenterPtr center_;
};

TEST_F(PlacementTest, AServerLandsInExactlyTheRegionsOfferingItsKind) {
  tagGameServer kindOne = Server(1, 1, 10), kindTwo = Server(2, 1, 20), nobodys = Server(7, 1);
  ASSERT_TRUE(center_->InsertGameServer(&kindOne));
  ASSERT_TRUE(center_->InsertGameServer(&kindTwo));
  ASSERT_TRUE(center_->InsertGameServer(&nobodys));  // stored in the center only
  // CompositeKey takes the ServerID first, the reverse of Server(), so CompositeKey(1, 2) stands
  // for server 1 of kind 2.
  const uint32_t one = slc::CompositeKey(1, 1), two = slc::CompositeKey(1, 2);
  std::map<uint16_t, std::multiset<uint32_t>> expected = {
      {1, {one}}, {2, {one, two}}, {3, {}}, {4, {}}};
  EXPECT_EQ(Placement(), expected);

  // Deleting and updating in the center leaves the regions' copies as they were; inserting
  // the server again keeps the first copy; placing everything again adds no duplicate.
  ASSERT_TRUE(center_->UpdateServerOnline(1, 1, 99));
  ASSERT_TRUE(center_->DeleteGameServer(1, 1));
  EXPECT_EQ(Placement(), expected);
  tagGameServer kindOneAgain = Server(1, 1, 55);
  ASSERT_TRUE(center_->InsertGameServer(&kindOneAgain));
  // Regions 1 and 2 still list this key, so neither the second insert nor this call changes them.
  center_->PlaceServersInRegions();
  EXPECT_EQ(Placement(), expected);
  EnumPosition cursor = nullptr;
  CRegionInfo* regionOne = center_->EnumRegion(cursor);
  ASSERT_EQ(regionOne->GetRegionInfo()->RegionID, 1);
  cursor = nullptr;
  // The first copy keeps its count of 10, not the 99 of the update or the 55 of the second insert.
  EXPECT_EQ(regionOne->EnumGameServer(cursor)->GameServer.OnlineCount, 10u);
}

TEST_F(PlacementTest, PlacingTheListedServersAfterAResetFillsTheNewRegions) {
  tagGameServer servers[] = {Server(1, 1), Server(2, 1), Server(3, 1), Server(3, 2)};
  for (const tagGameServer& s : servers) ASSERT_TRUE(center_->InsertGameServer(&s));
  center_->ResetServerList();
  EXPECT_EQ(center_->GetRegionCount(), 0u);
  EXPECT_EQ(center_->GetGameServerCount(), 4u);
  tagRegion region = Region(9);
  ASSERT_TRUE(center_->InsertRegion(&region));
  tagRegionGameKind link = RegionKind(9, Kind(3));
  ASSERT_TRUE(center_->InsertRegionGameKind(&link));
  // The servers were listed before region 9 existed, and neither registering the region nor
  // linking its kind places them. Only the call below does.
  EXPECT_EQ(Placement()[9].size(), 0u);
  center_->PlaceServersInRegions();
  // Servers 1 and 2 of kind 3 qualify; those of kinds 1 and 2 stay out because region 9 does not
  // offer their kinds.
  std::multiset<uint32_t> expected = {slc::CompositeKey(1, 3), slc::CompositeKey(2, 3)};
  EXPECT_EQ(Placement()[9], expected);
}

// Placing the listed servers (as a load does) grows each region's server list once, to
// the copies the placement offers it, instead of step by step on the way there: beyond
// the copies themselves, placing 150 servers allocates exactly what placing 10 does.
TEST(Placement, PlacingTheListedServersGrowsEachRegionsServerListOnce) {
  // The lambda returns a value, so it uses EXPECT throughout: a failing ASSERT returns nothing and
  // would not compile here.
  auto allocationsBeyondTheCopies = [](uint16_t servers) -> int64_t {
    CenterPtr center = MakeCenter();
    // The servers go in before any region exists, so these inserts place nothing and the measured
    // call has to make every copy.
    for (uint16_t s = 1; s <= servers; ++s) {
      const tagGameServer server = Server(1, s);
      EXPECT_TRUE(center->InsertGameServer(&server));
    }
    for (uint16_t regionId : {1, 2}) {
      const tagRegion region = Region(regionId);
      const tagRegionGameKind link = RegionKind(regionId, Kind(1));
      EXPECT_TRUE(center->InsertRegion(&region));
      EXPECT_TRUE(center->InsertRegionGameKind(&link));
    }
    alloc_control::Counter counter;
    center->PlaceServersInRegions();
    // Signed, so that fewer allocations than copies would give a negative result instead of
    // wrapping to a huge one.
    const int64_t allocations = static_cast<int64_t>(counter.Allocations());
    uint32_t copies = 0;
    EnumPosition cursor = nullptr;
    do {
      // Two regions are registered, so EnumRegion has an entry to return on each pass and the
      // result needs no null check.
      copies += center->EnumRegion(cursor)->GetGameServerCount();
    } while (cursor != nullptr);
    EXPECT_EQ(copies, 2u * servers);
    // Takes off one allocation per copy. With 10 servers that is 20, with 150 it is 300, and what
    // remains is the cost of growing the lists and of any other work in the placement.
    return allocations - copies;
  };
  const int64_t few = allocationsBeyondTheCopies(10);
  // A remainder above zero shows that the counter sees more than the copies, so the equality below
  // does not pass merely by comparing zero with zero.
  EXPECT_GT(few, 0);
  EXPECT_EQ(allocationsBeyondTheCopies(150), few);
}

}  // namespace
