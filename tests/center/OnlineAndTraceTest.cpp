// Online totals of the kinds, and the registration line a new server sends.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/CenterFixture.h"
#include "support/Records.h"
#include "support/TraceRecorder.h"

namespace {

using namespace records;

// Checks the two results that a center's server operations make visible: the trace line sent when
// an insert succeeds, and the OnlineCount of the listed kinds. Each test fills a fresh center with
// built records and reads back through a recording sink or the search methods. A server insert,
// update or delete sums its kind's total afresh from the listed servers, while the load-time call
// adds to what the kinds already hold. The table of steps runs on one center, so each step builds
// on the state before it.
TEST(RegistrationLine, IsTheExactGbkTextAtLevelThree) {
  CenterPtr center = MakeCenter();
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  // The arguments are kind 12, server 40, online count 0 and station 3. The line prints the
  // station before the server, so three different numbers expose a swapped pair.
  tagGameServer server = Server(12, 40, 0, 3, "Room1");
  ASSERT_TRUE(center->InsertGameServer(&server));
  ASSERT_EQ(sink.lines.size(), 1u);
  // 【Room1  KindID：12 StationID：3  ServerID：40】注册成功
  const std::string expected =
      "\xA1\xBE"
      "Room1  KindID\xA3\xBA"
      "12 StationID\xA3\xBA"
      "3  ServerID\xA3\xBA"
      "40\xA1\xBF\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6";
  EXPECT_EQ(sink.lines[0].first, expected);
  EXPECT_EQ(sink.lines[0].second, 3u);

  // A refused insert sends nothing.
  EXPECT_FALSE(center->InsertGameServer(&server));
  EXPECT_EQ(sink.lines.size(), 1u);
}

TEST(RegistrationLine, PrintsIdentifiersUnsignedAndANameWithoutNulAtMostItsField) {
  CenterPtr center = MakeCenter();
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  // All three identifiers lie above 32767, so a signed 16-bit print would show them negative:
  // 65535 would come out as -1.
  tagGameServer server = Server(65535, 65534, 0, 65533);
  std::memset(server.ServerName, 'N', sizeof server.ServerName);  // no NUL in the field
  ASSERT_TRUE(center->InsertGameServer(&server));
  ASSERT_EQ(sink.lines.size(), 1u);
  const std::string& line = sink.lines[0].first;
  // Offset 2 skips the two-byte opening bracket. The 37 bytes after it are 35 name characters and
  // the two spaces that precede KindID, so the name has to stop there without a NUL to end it.
  EXPECT_EQ(line.substr(2, 37), std::string(35, 'N') + "  ");
  EXPECT_NE(line.find("KindID\xA3\xBA"
                      "65535 StationID\xA3\xBA"
                      "65533  ServerID\xA3\xBA"
                      "65534\xA1\xBF"),
            std::string::npos);
}

// A sequence of host operations and the totals every kind must show after each.
struct Step {
  const char* what;
  // A failed ASSERT inside this function leaves only the function, so the loop still checks the
  // totals after a failed step.
  std::function<void(CServerListCenter&)> run;
  uint32_t kind1, kind2;  // OnlineCount expected of kinds 1 and 2 afterwards
};

TEST(OnlineCounts, EveryKindShowsTheTotalOfItsServersAfterEachRecount) {
  CenterPtr center = MakeCenter();
  tagGameKind one = Kind(1), two = Kind(2, 1, 500 /* a host-given count */);
  ASSERT_TRUE(center->InsertGameKind(&one));
  ASSERT_TRUE(center->InsertGameKind(&two));
  auto insert = [](uint16_t kind, uint16_t id, uint32_t online) {
    // Captures by value because the returned lambda outlives this call; references to the
    // parameters would dangle.
    return [=](CServerListCenter& c) {
      tagGameServer s = Server(kind, id, online);
      ASSERT_TRUE(c.InsertGameServer(&s));
    };
  };
  // Kind 1 goes from 10 to 10 + 5 = 15, to 40 + 5 = 45 after the update, and to 40 after the
  // delete. The clear leaves 40 standing, and the next insert gives 1, not 41. Kind 2 ends at
  // 0xFFFFFFFF + 7, which is 6 modulo 2^32.
  const Step steps[] = {
      {"insert into kind 1", insert(1, 1, 10), 10, 500},
      {"second server of kind 1", insert(1, 2, 5), 15, 500},
      {"server of an unlisted kind", insert(9, 1, 1000), 15, 500},
      {"update", [](CServerListCenter& c) { ASSERT_TRUE(c.UpdateServerOnline(1, 1, 40)); }, 45,
       500},
      {"update with the same count",
       [](CServerListCenter& c) { ASSERT_TRUE(c.UpdateServerOnline(1, 1, 40)); }, 45, 500},
      {"update of an unlisted server changes nothing",
       [](CServerListCenter& c) { ASSERT_FALSE(c.UpdateServerOnline(2, 7, 99)); }, 45, 500},
      {"update of a server whose kind is unlisted",
       [](CServerListCenter& c) { ASSERT_TRUE(c.UpdateServerOnline(9, 1, 3)); }, 45, 500},
      {"first server of the host-given kind recounts it", insert(2, 1, 7), 45, 7},
      {"delete", [](CServerListCenter& c) { ASSERT_TRUE(c.DeleteGameServer(1, 2)); }, 40, 7},
      {"delete of an unlisted server",
       [](CServerListCenter& c) { ASSERT_FALSE(c.DeleteGameServer(1, 2)); }, 40, 7},
      {"clear recounts nothing", [](CServerListCenter& c) { c.ClearGameServers(); }, 40, 7},
      {"the next server recounts from the listed servers only", insert(1, 3, 1), 1, 7},
      {"deleting the last server of a kind",
       [](CServerListCenter& c) { ASSERT_TRUE(c.DeleteGameServer(1, 3)); }, 0, 7},
      {"a large count", insert(2, 2, 0xFFFFFFFFu), 0, 0xFFFFFFFFu},
      {"sums wrap at 32 bits", insert(2, 3, 7), 0, 6},
  };
  for (const Step& step : steps) {
    step.run(*center);
    EXPECT_EQ(center->SearchGameKind(1)->GameKind.OnlineCount, step.kind1) << step.what;
    EXPECT_EQ(center->SearchGameKind(2)->GameKind.OnlineCount, step.kind2) << step.what;
  }
}

TEST(OnlineCounts, AnUpdateStoresTheCountAndAFreshStampOnTheCentersItemOnly) {
  CenterPtr center = MakeCenter();
  tagRegion region = Region(1);
  tagGameKind kind = Kind(1);
  tagRegionGameKind link = RegionKind(1, kind);
  tagGameServer server = Server(1, 1, 10);
  // The region must offer kind 1 before the server arrives, because the insert copies the server
  // into the region with its count of 10.
  ASSERT_TRUE(center->InsertRegion(&region) && center->InsertRegionGameKind(&link) &&
              center->InsertGameKind(&kind) && center->InsertGameServer(&server));
  tagGameServerItem* item = const_cast<tagGameServerItem*>(center->SearchGameServer(1, 1));
  // A zero stamp makes the update's write visible without waiting for the clock to move on.
  item->UpdateTime = 0;
  ASSERT_TRUE(center->UpdateServerOnline(1, 1, 77));
  EXPECT_EQ(item->GameServer.OnlineCount, 77u);
  EXPECT_NE(item->UpdateTime, 0u);
  EnumPosition cursor = nullptr;
  CRegionInfo* regionInfo = center->EnumRegion(cursor);
  cursor = nullptr;
  EXPECT_EQ(regionInfo->EnumGameServer(cursor)->GameServer.OnlineCount, 10u);
  cursor = nullptr;
  EXPECT_EQ(regionInfo->EnumGameKind(cursor)->GameKind.OnlineCount, 0u);
}

TEST(OnlineCounts, TheLoadTimeSumAddsTheListedServersToFreshKinds) {
  CenterPtr center = MakeCenter();
  tagGameServer servers[] = {Server(1, 1, 10), Server(1, 2, 20), Server(2, 1, 5), Server(3, 1, 9)};
  for (const tagGameServer& s : servers) ASSERT_TRUE(center->InsertGameServer(&s));
  center->ResetServerList();  // servers survive the reset of the catalogue
  tagGameKind one = Kind(1), two = Kind(2, 1, 100);
  ASSERT_TRUE(center->InsertGameKind(&one));
  ASSERT_TRUE(center->InsertGameKind(&two));
  // Both kinds were inserted after the servers, so no recount has touched them: kind 1 becomes 0 +
  // 10 + 20 and kind 2 becomes 100 + 5.
  center->AddServersOnlineToKinds();
  EXPECT_EQ(center->SearchGameKind(1)->GameKind.OnlineCount, 30u);
  EXPECT_EQ(center->SearchGameKind(2)->GameKind.OnlineCount, 105u);  // added, not replaced
  EXPECT_EQ(center->SearchGameKind(3), nullptr);
}

}  // namespace
