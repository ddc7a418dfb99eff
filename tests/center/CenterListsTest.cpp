// The center's global lists: construction, keys, inserts that never update, item
// identity and reuse, reads, deletes, ClearGameServers and ResetServerList.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "support/AllocationControl.h"
#include "support/CenterFixture.h"
#include "support/CenterPeer.h"
#include "support/Records.h"
#include "support/TraceRecorder.h"

namespace {

using namespace records;

// Fills a center's lists with small records and checks what its public calls answer, using
// CenterPeer to see bucket counts, spare items and version counters from inside. Deleted and
// cleared items go to a store from which later inserts draw, so several tests compare item
// addresses and depend on the exact order of deletes and inserts. Allocation counters show when
// reuse needs no new memory. FillCatalogue builds the starting state shared by the
// CenterWithCatalogue tests and the destruction test.
TEST(CenterConstruction, StartsEmptyWithFixedBucketCountsAndZeroVersions) {
  CenterPtr center = MakeCenter();
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(CenterPeer::GameTypes(*center).BucketCount(), 97u);
  EXPECT_EQ(CenterPeer::GameKinds(*center).BucketCount(), 997u);
  EXPECT_EQ(CenterPeer::GameServers(*center).BucketCount(), 4999u);
  EXPECT_EQ(CenterPeer::GameStations(*center).BucketCount(), 1999u);
  EXPECT_EQ(CenterPeer::UserBuyRooms(*center).BucketCount(), 17u);
  EXPECT_EQ(CenterPeer::Regions(*center).BucketCount(), 499u);
  EXPECT_EQ(CenterPeer::Lobbys(*center).BucketCount(), 499u);
  for (uint32_t count :
       {center->GetGameTypeCount(), center->GetGameKindCount(), center->GetGameServerCount(),
        center->GetGameStationCount(), center->GetUserBuyRoomCount(), center->GetRegionCount(),
        center->GetLobbysCount(), center->GetOverdueRoomCount()}) {
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(*center->GetLobbysVersion(), 0u);
  EXPECT_EQ(*center->GetRegionVersion(), 0u);
  // A null cursor asks for the first item. On an empty list the call answers null and the cursor
  // stays null, so callers have to look at the returned item as well as the cursor.
  EnumPosition cursor = nullptr;
  EXPECT_EQ(center->EnumGameKind(cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
}

TEST(CenterKeys, CompositeKeysTakeTheSecondIdentifierHighAndKindLow) {
  CenterPtr center = MakeCenter();
  tagGameServer server = Server(7, 3);
  tagGameStation station = Station(7, 3);
  tagUserBuyRoom room = Room(7, 3, 1);
  ASSERT_TRUE(center->InsertGameServer(&server));
  ASSERT_TRUE(center->InsertGameStation(&station));
  ASSERT_TRUE(center->InsertUserBuyRoom(&room));  // same key 0x00030007, another map

  EXPECT_NE(center->SearchGameServer(7, 3), nullptr);
  EXPECT_EQ(center->SearchGameServer(3, 7), nullptr);
  EXPECT_NE(center->SearchGameStation(7, 3), nullptr);
  EXPECT_EQ(center->SearchGameStation(3, 7), nullptr);
  // The room was inserted as overdue, so this question doubles as a lookup by key: true means
  // found, and the swapped pair must not be.
  EXPECT_TRUE(center->IsUserBuyRoomOverdue(7, 3));
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(3, 7));
  // Kind 7 and server 3 give (3 << 16) | 7 = 0x00030007; the swapped pair would give 0x00070003.
  EXPECT_NE(CenterPeer::GameServers(*center).Find(0x00030007u), nullptr);
  EXPECT_NE(CenterPeer::GameStations(*center).Find(0x00030007u), nullptr);
  EXPECT_NE(CenterPeer::UserBuyRooms(*center).Find(0x00030007u), nullptr);

  // Swapped halves and a shared ServerID in another kind are further entries.
  tagGameServer swapped = Server(3, 7), otherKind = Server(8, 3);
  tagGameStation swappedStation = Station(3, 7);
  EXPECT_TRUE(center->InsertGameServer(&swapped));
  EXPECT_TRUE(center->InsertGameServer(&otherKind));
  EXPECT_TRUE(center->InsertGameStation(&swappedStation));
  EXPECT_EQ(center->GetGameServerCount(), 3u);
  EXPECT_EQ(center->GetGameStationCount(), 2u);

  // A lobby is keyed by all 32 bits of its LobbysID.
  tagLobbys low = Lobby(0x00000005), high = Lobby(0x00010005);
  EXPECT_TRUE(center->InsertLobbys(&low));
  EXPECT_TRUE(center->InsertLobbys(&high));
  EXPECT_EQ(center->GetLobbysCount(), 2u);
}

TEST(CenterInserts, RefuseNullRecordsAndListedKeysWithoutUpdating) {
  CenterPtr center = MakeCenter();
  EXPECT_FALSE(center->InsertGameType(nullptr));
  EXPECT_FALSE(center->InsertGameKind(nullptr));
  EXPECT_FALSE(center->InsertGameServer(nullptr));
  EXPECT_FALSE(center->InsertGameStation(nullptr));
  EXPECT_FALSE(center->InsertUserBuyRoom(nullptr));
  EXPECT_FALSE(center->InsertLobbys(nullptr));
  EXPECT_FALSE(center->InsertRegion(nullptr));

  // Each pair shares its key but differs in the fields read back below, so an insert that
  // overwrote the listed entry would be noticed.
  tagGameType type = Type(4, 10, "first"), typeAgain = Type(4, 20, "second");
  tagGameKind kind = Kind(5, 1, 0, "first"), kindAgain = Kind(5, 2, 0, "second");
  tagGameServer server = Server(5, 1, 10, 0, "first"), serverAgain = Server(5, 1, 99, 0, "second");
  tagGameStation station = Station(5, 2, 1, "first"), stationAgain = Station(5, 2, 9, "second");
  tagUserBuyRoom room = Room(5, 3, 0, 11), roomAgain = Room(5, 3, 1, 22);
  tagLobbys lobby = Lobby(6, 1000), lobbyAgain = Lobby(6, 2000);
  ASSERT_TRUE(center->InsertGameType(&type));
  ASSERT_TRUE(center->InsertGameKind(&kind));
  ASSERT_TRUE(center->InsertGameServer(&server));
  ASSERT_TRUE(center->InsertGameStation(&station));
  ASSERT_TRUE(center->InsertUserBuyRoom(&room));
  ASSERT_TRUE(center->InsertLobbys(&lobby));

  EXPECT_FALSE(center->InsertGameType(&typeAgain));
  EXPECT_FALSE(center->InsertGameKind(&kindAgain));
  EXPECT_FALSE(center->InsertGameServer(&serverAgain));
  EXPECT_FALSE(center->InsertGameStation(&stationAgain));
  EXPECT_FALSE(center->InsertUserBuyRoom(&roomAgain));
  EXPECT_FALSE(center->InsertLobbys(&lobbyAgain));

  EXPECT_STREQ(center->SearchGameType(4)->GameType.TypeName, "first");
  EXPECT_EQ(center->SearchGameType(4)->GameType.SortID, 10);
  EXPECT_STREQ(center->SearchGameKind(5)->GameKind.KindName, "first");
  EXPECT_EQ(center->SearchGameServer(5, 1)->GameServer.OnlineCount, 10u);
  // The 10 comes from the accepted server. Counting the refused one would have made it 99 or 109.
  EXPECT_EQ(center->SearchGameKind(5)->GameKind.OnlineCount, 10u);  // not recounted again
  EXPECT_EQ(center->SearchGameStation(5, 2)->GameStation.SortID, 1);
  // The refused room was overdue and the listed one is not, so false shows that the first record
  // stayed.
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(5, 3));
  EnumPosition cursor = nullptr;
  EXPECT_EQ(center->EnumLobbys(cursor)->Lobbys.Port, 1000);
}

TEST(CenterInserts, StoreAByteCopyThatTheCallerCannotChange) {
  CenterPtr center = MakeCenter();
  tagGameServer server;
  // Gives neighbouring bytes different values, 1, 38, 75 and so on, wrapping at 256 (i = 7 gives
  // 260, stored as 4). A shifted or partial copy then fails the byte comparison.
  for (size_t i = 0; i < sizeof server; ++i)
    reinterpret_cast<uint8_t*>(&server)[i] = uint8_t(i * 37 + 1);
  // The pattern fills the name too, so a terminator is set to keep it a bounded string.
  server.ServerName[10] = '\0';
  tagLobbys lobby;
  std::memset(&lobby, 0xA5, sizeof lobby);
  // 0xA5 leaves no zero byte anywhere, so both strings need their end put in by hand.
  lobby.Addr[63] = lobby.Name[31] = '\0';
  // The clock is read before and after the inserts because a second may pass in between; the
  // item's time must lie within the two, ends included.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_TRUE(center->InsertGameServer(&server));
  ASSERT_TRUE(center->InsertLobbys(&lobby));
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr));

  // The identifiers come out of the byte pattern, so the lookup takes them from the record itself.
  const tagGameServerItem* item = center->SearchGameServer(server.KindID, server.ServerID);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(static_cast<const void*>(&item->GameServer), static_cast<const void*>(&server));
  EXPECT_EQ(std::memcmp(&item->GameServer, &server, sizeof server), 0);  // host bytes too
  EXPECT_GE(item->UpdateTime, before);
  EXPECT_LE(item->UpdateTime, after);
  EnumPosition cursor = nullptr;
  EXPECT_EQ(std::memcmp(&center->EnumLobbys(cursor)->Lobbys, &lobby, sizeof lobby), 0);

  // Keeps the inserted bytes for comparison, since the caller's record is changed next.
  tagGameServer original = server;
  server.OnlineCount = 12345;
  std::strcpy(server.ServerName, "changed");
  EXPECT_EQ(std::memcmp(&item->GameServer, &original, sizeof original), 0);
}

TEST(CenterReads, SearchAndEnumerationHandOutTheSameItems) {
  CenterPtr center = MakeCenter();
  for (uint16_t id = 1; id <= 5; ++id) {
    tagGameKind kind = Kind(id);
    tagLobbys lobby = Lobby(id);
    ASSERT_TRUE(center->InsertGameKind(&kind));
    ASSERT_TRUE(center->InsertLobbys(&lobby));
  }
  auto kinds =
      WalkAll<IServerListCenter, tagGameKindItem>(*center, &IServerListCenter::EnumGameKind);
  ASSERT_EQ(kinds.size(), 5u);
  // Five entries in the set mean no item was handed out twice; the vector's size alone would not
  // show that.
  std::set<const tagGameKindItem*> distinct(kinds.begin(), kinds.end());
  EXPECT_EQ(distinct.size(), 5u);
  for (const tagGameKindItem* kind : kinds) {
    EXPECT_EQ(center->SearchGameKind(kind->GameKind.KindID), kind);
  }
  auto lobbies = WalkAll<IServerListCenter, tagLobbysItem>(*center, &IServerListCenter::EnumLobbys);
  EXPECT_EQ(std::set<const tagLobbysItem*>(lobbies.begin(), lobbies.end()).size(), 5u);
  // A walk that goes on after its end starts over.
  EnumPosition cursor = nullptr;
  // The fifth call returns the last item and already sets the cursor to null; no sixth call is
  // needed to learn of the end. The same null then starts the next walk.
  for (int i = 0; i < 5; ++i) center->EnumGameKind(cursor);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(center->EnumGameKind(cursor), kinds.front());
}

TEST(CenterReads, OnlyAnOverdueOfExactlyOneCounts) {
  CenterPtr center = MakeCenter();
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(1, 1));
  // The values are 1, 2, 0 and 0xFFFFFFFF. A test for non-zero would count three rooms as overdue,
  // while the exact comparison counts one.
  tagUserBuyRoom rooms[] = {Room(1, 1, 1), Room(1, 2, 2), Room(1, 3, 0), Room(2, 1, 0xFFFFFFFF)};
  for (const tagUserBuyRoom& room : rooms) ASSERT_TRUE(center->InsertUserBuyRoom(&room));
  EXPECT_EQ(center->GetUserBuyRoomCount(), 4u);
  EXPECT_EQ(center->GetOverdueRoomCount(), 1u);
  EXPECT_TRUE(center->IsUserBuyRoomOverdue(1, 1));
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(1, 2));
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(1, 3));
  EXPECT_FALSE(center->IsUserBuyRoomOverdue(2, 1));
}

TEST(CenterDeletes, RecycleLastInFirstOutWithoutCascading) {
  CenterPtr center = MakeCenter();
  tagGameType type = Type(1);
  tagGameKind kind = Kind(1);
  tagGameServer a = Server(1, 1, 5), b = Server(1, 2, 7);
  // The two stations differ only in their kind, so deleting one shows whether the whole key is
  // used.
  tagGameStation station = Station(1, 3), sameIdOtherKind = Station(2, 3);
  for (bool ok :
       {center->InsertGameType(&type), center->InsertGameKind(&kind), center->InsertGameServer(&a),
        center->InsertGameServer(&b), center->InsertGameStation(&station),
        center->InsertGameStation(&sameIdOtherKind)}) {
    ASSERT_TRUE(ok);
  }
  // The addresses are kept across the deletes to recognise the items when they are reused.
  const tagGameServerItem* itemA = center->SearchGameServer(1, 1);
  const tagGameServerItem* itemB = center->SearchGameServer(1, 2);

  EXPECT_FALSE(center->DeleteGameType(9));
  // Station 3 of kind 1 is listed, but these are its identifiers swapped, so nothing may be
  // deleted.
  EXPECT_FALSE(center->DeleteGameStation(3, 1));
  EXPECT_TRUE(center->DeleteGameStation(1, 3));
  EXPECT_FALSE(center->DeleteGameStation(1, 3));
  EXPECT_NE(center->SearchGameStation(2, 3), nullptr);
  EXPECT_TRUE(center->DeleteGameType(1));
  EXPECT_TRUE(center->DeleteGameKind(1));
  EXPECT_EQ(center->GetGameServerCount(), 2u);  // a kind's servers stay listed

  // The order matters: the first server's item goes into the store and the second's on top of it,
  // so the next insert must take the second's.
  ASSERT_TRUE(center->DeleteGameServer(1, 1));
  ASSERT_TRUE(center->DeleteGameServer(1, 2));
  EXPECT_FALSE(center->DeleteGameServer(1, 2));
  EXPECT_EQ(center->SearchGameServer(1, 1), nullptr);
  EXPECT_EQ(center->GetGameServerCount(), 0u);

  // Counting starts only now, after the setup, so a zero means that both inserts were served from
  // the store.
  alloc_control::Counter counter;
  tagGameServer c = Server(4, 4), d = Server(5, 5);
  ASSERT_TRUE(center->InsertGameServer(&c));
  ASSERT_TRUE(center->InsertGameServer(&d));
  EXPECT_EQ(counter.Allocations(), 0u);
  EXPECT_EQ(center->SearchGameServer(4, 4), itemB);  // the item given back last
  EXPECT_EQ(center->SearchGameServer(5, 5), itemA);
  EXPECT_EQ(itemA->GameServer.KindID, 5);  // the old address now holds the new entry
  // Deleting and inserting the same server again gives it back its own item.
  ASSERT_TRUE(center->DeleteGameServer(5, 5));
  ASSERT_TRUE(center->InsertGameServer(&d));
  EXPECT_EQ(center->SearchGameServer(5, 5), itemA);
}

// Three of everything: types, kinds with a region each offering it, stations, rooms (the
// first overdue), lobbies and one server per kind with 10, 20 and 30 online.
void FillCatalogue(CServerListCenter& center) {
  for (uint16_t id = 1; id <= 3; ++id) {
    tagGameType type = Type(id);
    tagGameKind kind = Kind(id);
    tagGameStation station = Station(id, 1);
    tagUserBuyRoom room = Room(id, 1, id == 1 ? 1 : 0);
    tagRegion region = Region(id);
    tagLobbys lobby = Lobby(id);
    tagGameServer server = Server(id, 1, 10 * id);
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this function, not
    // the test that called it.
    ASSERT_TRUE(center.InsertGameType(&type) && center.InsertGameKind(&kind) &&
                center.InsertGameStation(&station) && center.InsertUserBuyRoom(&room) &&
                center.InsertRegion(&region) && center.InsertLobbys(&lobby));
    tagRegionGameKind link = RegionKind(id, kind);
    ASSERT_TRUE(center.InsertRegionGameKind(&link));
    // The server comes last, when its kind is listed and the region offers that kind, so this one
    // insert sets the kind's total and places the region's copy. Later tests count on both.
    ASSERT_TRUE(center.InsertGameServer(&server));
  }
  // Set by hand to two different non-zero values, so a reset that zeroed or mixed up the versions
  // would be seen.
  CenterPeer::RegionVersion(center) = 7;
  CenterPeer::LobbysVersion(center) = 8;
}

// GoogleTest makes a new fixture object for each test, so every test starts from its own filled
// center and may empty it freely.
class CenterWithCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    center_ = MakeCenter();
    // Stops here on a null center, because the next line dereferences it.
    ASSERT_NE(center_, nullptr);
    FillCatalogue(*center_);
  }

  CenterPtr center_;
};

TEST_F(CenterWithCatalogue, ResetEmptiesTheCatalogueAndKeepsServersLobbiesAndVersions) {
  // Taken before the reset so that the address can be compared as well as the value: a pointer
  // obtained earlier must go on showing the version.
  const uint32_t* lobbysVersion = center_->GetLobbysVersion();
  center_->ResetServerList();
  EXPECT_EQ(center_->GetGameTypeCount(), 0u);
  EXPECT_EQ(center_->GetGameKindCount(), 0u);
  EXPECT_EQ(center_->GetGameStationCount(), 0u);
  EXPECT_EQ(center_->GetUserBuyRoomCount(), 0u);
  EXPECT_EQ(center_->GetRegionCount(), 0u);
  EXPECT_EQ(center_->GetOverdueRoomCount(), 0u);
  // Servers and lobbies are not part of what a reset empties, so all three of each remain.
  EXPECT_EQ(center_->GetGameServerCount(), 3u);
  EXPECT_EQ(center_->GetLobbysCount(), 3u);
  EXPECT_EQ(center_->GetLobbysVersion(), lobbysVersion);
  EXPECT_EQ(*center_->GetLobbysVersion(), 8u);
  EXPECT_EQ(*center_->GetRegionVersion(), 7u);
  EXPECT_EQ(CenterPeer::GameKinds(*center_).BucketCount(), 997u);
  EXPECT_EQ(CenterPeer::UserBuyRooms(*center_).BucketCount(), 17u);
  EXPECT_EQ(CenterPeer::Regions(*center_).BucketCount(), 499u);
  EXPECT_TRUE(EveryItemInOnePlace(CenterPeer::GameKinds(*center_)));
  EXPECT_TRUE(EveryItemInOnePlace(CenterPeer::Regions(*center_)));

  // A second reset of the emptied lists changes nothing and allocates nothing.
  alloc_control::Counter counter;
  center_->ResetServerList();
  EXPECT_EQ(counter.Allocations(), 0u);
  // Still the three kinds from the first reset; giving an item back twice would have raised this
  // number.
  EXPECT_EQ(CenterPeer::GameKinds(*center_).Store().GetCount(), 3);
}

TEST_F(CenterWithCatalogue, ReinsertingAfterAResetAllocatesNothing) {
  // Recorded while the items are still listed. After the reset only the addresses are compared,
  // not the contents.
  std::vector<const tagGameTypeItem*> walk =
      WalkAll<IServerListCenter, tagGameTypeItem>(*center_, &IServerListCenter::EnumGameType);
  center_->ResetServerList();
  alloc_control::Counter counter;
  // Three new entries per list match the three spares the reset left in each; a fourth would find
  // its store empty.
  for (uint16_t id = 11; id <= 13; ++id) {
    tagGameType type = Type(id);
    tagGameKind kind = Kind(id);
    tagGameStation station = Station(id, 1);
    tagUserBuyRoom room = Room(id, 1);
    tagRegion region = Region(id);
    ASSERT_TRUE(center_->InsertGameType(&type) && center_->InsertGameKind(&kind) &&
                center_->InsertGameStation(&station) && center_->InsertUserBuyRoom(&room) &&
                center_->InsertRegion(&region));
    tagRegionGameKind link = RegionKind(id, kind);
    ASSERT_TRUE(center_->InsertRegionGameKind(&link));
  }
  // The count includes the links made inside the reused regions, so those need no new memory
  // either.
  EXPECT_EQ(counter.Allocations(), 0u);
  // The first insert after the reset took the item the reset walk visited last.
  EXPECT_EQ(center_->SearchGameType(11), walk.back());
}

TEST_F(CenterWithCatalogue, AResetRegionIsTheOneTheNextRegionInsertReuses) {
  std::vector<CRegionInfo*> regions;
  EnumPosition cursor = nullptr;
  // The cursor is null both before the first call and after the last item, so the test has to come
  // after the call; a plain while loop would never start.
  do regions.push_back(center_->EnumRegion(cursor));
  while (cursor != nullptr);
  ASSERT_EQ(regions.size(), 3u);
  center_->ResetServerList();
  // The pointers can still be read after the reset because the regions were moved to the store and
  // not freed.
  for (CRegionInfo* region : regions) {
    const tagRegion* descriptor = region->GetRegionInfo();
    const tagRegion zero{};
    // Compares the whole descriptor, so no name or identifier of the old region may be left in any
    // byte.
    EXPECT_EQ(std::memcmp(descriptor, &zero, sizeof zero), 0);
    EXPECT_EQ(region->GetGameKindCount(), 0u);
    EXPECT_EQ(region->GetGameServerCount(), 0u);
  }
  tagRegion fresh = Region(40, "fresh");
  ASSERT_TRUE(center_->InsertRegion(&fresh));
  cursor = nullptr;
  CRegionInfo* reused = center_->EnumRegion(cursor);
  // The region walked last was given back last, so it is the first to be taken again.
  EXPECT_EQ(reused, regions.back());
  EXPECT_EQ(reused->GetRegionInfo()->RegionID, 40);
  EXPECT_STREQ(reused->GetRegionInfo()->RegionName, "fresh");
  EXPECT_EQ(reused->GetGameKindCount(), 0u);
}

TEST_F(CenterWithCatalogue, ClearingServersKeepsKindTotalsAndRegionCopies) {
  ASSERT_EQ(center_->SearchGameKind(2)->GameKind.OnlineCount, 20u);
  center_->ClearGameServers();
  EXPECT_EQ(center_->GetGameServerCount(), 0u);
  EXPECT_EQ(center_->SearchGameServer(2, 1), nullptr);
  // Clearing does not recount: the total stays at 20, the online count of kind 2's only server,
  // although no server is listed any more.
  EXPECT_EQ(center_->SearchGameKind(2)->GameKind.OnlineCount, 20u);
  EnumPosition cursor = nullptr;
  // The copies in the regions are items of their own, so emptying the center's list leaves one in
  // each region.
  do EXPECT_EQ(center_->EnumRegion(cursor)->GetGameServerCount(), 1u);
  while (cursor != nullptr);
  EXPECT_TRUE(EveryItemInOnePlace(CenterPeer::GameServers(*center_)));
  EXPECT_EQ(CenterPeer::GameServers(*center_).Store().GetCount(), 3);
}

TEST(CenterDestruction, ReleaseFreesEveryItemAndRegionListedOrSpare) {
  // Read before the center is made, so whatever the center allocates has to be gone again at the
  // end.
  const int64_t before = alloc_control::LiveAllocations();
  CenterPtr center = MakeCenter();
  FillCatalogue(*center);
  // Leave spares in every list and regions both listed and recycled.
  ASSERT_TRUE(center->DeleteGameServer(1, 1));
  ASSERT_TRUE(center->DeleteGameType(1));
  // Moves all three regions to the store. The insert that follows takes one back, which leaves the
  // 2 spares checked below.
  center->ResetServerList();
  tagRegion region = Region(50);
  ASSERT_TRUE(center->InsertRegion(&region));
  tagGameKind kind = Kind(50);
  tagRegionGameKind link = RegionKind(50, kind);
  // Gives the listed region an item of its own, so the release has to free what is inside regions
  // as well.
  ASSERT_TRUE(center->InsertRegionGameKind(&link));
  ASSERT_TRUE(center->InsertGameKind(&kind));
  ASSERT_EQ(CenterPeer::Regions(*center).Store().GetCount(), 2);
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));

  // Ended explicitly while the sink still exists. The sink is declared later and would otherwise
  // be destroyed before the center that points to it.
  center.reset();
  EXPECT_EQ(alloc_control::LiveAllocations(), before);
  EXPECT_TRUE(sink.lines.empty());  // ending the center never calls the sink
}

}  // namespace
