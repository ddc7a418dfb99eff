// LoadServerList through a scripted database component: the order of the procedures,
// what each loader inserts, the connection parameters, and every way a load can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ILoadStatus.h"
#include "IServerListCenter.h"
#include "ScriptedDataBase.h"
#include "support/CatalogueProcedures.h"
#include "support/ComponentLibrary.h"
#include "support/HostCenter.h"
#include "support/Loads.h"
#include "support/Records.h"
#include "support/TraceRecorder.h"
#include "support/Walk.h"

namespace {

using scripted::Row;
using namespace records;

const std::vector<std::string> kProcedureOrder = {
    "GSP_GP_LoadTypeInfo",       "GSP_GP_LoadKindInfo",       "GSP_GP_LoadStationInfo",
    "GSP_GP_LoadUserBuyRoom",    "GSP_GP_LoadRegionVersion",  "GSP_GP_LoadRegion",
    "GSP_GP_LoadRegionTypeInfo", "GSP_GP_LoadRegionKindInfo", "GSP_GP_LoadRegionStationInfo",
    "GSP_GP_LoadLobbysVersion",  "GSP_GP_LoadLobbys"};

// A small catalogue with a repeated key in every list, rows for unknown regions, kinds and
// stations, and a StationID that two kinds share.
scripted::Script CatalogueScript() {
  scripted::Script script;
  auto& r = script.results;
  r["GSP_GP_LoadTypeInfo"] = {Row{{"TypeID", 1}, {"SortID", 10}, {"TypeName", "Cards"}},
                              Row{{"TypeID", 2}, {"SortID", 20}, {"TypeName", "Board"}},
                              Row{{"TypeID", 1}, {"SortID", 99}, {"TypeName", "Repeated"}}};
  r["GSP_GP_LoadKindInfo"] = {Row{{"TypeID", 1},
                                  {"KindID", 101},
                                  {"SortID", 1},
                                  {"MaxVersion", 0x01000005},
                                  {"KindName", "Texas Holdem Poker"},
                                  {"ProcessName", "holdem-server"}},
                              Row{{"TypeID", 1},
                                  {"KindID", 102},
                                  {"SortID", 2},
                                  {"MaxVersion", 3},
                                  {"KindName", "Mahjong"},
                                  {"ProcessName", "mj"}},
                              Row{{"TypeID", 2},
                                  {"KindID", 201},
                                  {"SortID", 1},
                                  {"MaxVersion", 4},
                                  {"KindName", "Chess"},
                                  {"ProcessName", "chess"}},
                              Row{{"TypeID", 2},
                                  {"KindID", 101},
                                  {"SortID", 9},
                                  {"MaxVersion", 9},
                                  {"KindName", "Repeated"},
                                  {"ProcessName", "x"}}};
  r["GSP_GP_LoadStationInfo"] = {
      Row{{"SortID", 1}, {"KindID", 101}, {"JoinID", 0}, {"StationID", 1}, {"StationName", "S1"}},
      Row{{"SortID", 2}, {"KindID", 102}, {"JoinID", 5}, {"StationID", 2}, {"StationName", "S2"}},
      Row{{"SortID", 3}, {"KindID", 201}, {"JoinID", 6}, {"StationID", 1}, {"StationName", "S1b"}}};
  r["GSP_GP_LoadUserBuyRoom"] = {
      Row{{"KindID", 101}, {"RoomID", 1}, {"UserID", 1000}, {"Overdue", 1}, {"Accounts", "alice"}},
      Row{{"KindID", 101}, {"RoomID", 2}, {"UserID", 1001}, {"Overdue", 0}, {"Accounts", "bob"}},
      Row{{"KindID", 102}, {"RoomID", 1}, {"UserID", 1002}, {"Overdue", 2}, {"Accounts", "carol"}}};
  r["GSP_GP_LoadRegionVersion"] = {Row{{"Version", 7}}};
  r["GSP_GP_LoadRegion"] = {
      Row{{"RegionID", 1}, {"TestVersion", 0}, {"LobbysID", 1}, {"RegionName", "North"}},
      Row{{"RegionID", 2}, {"TestVersion", 1}, {"LobbysID", 2}, {"RegionName", "South"}},
      Row{{"RegionID", 1}, {"TestVersion", 0}, {"LobbysID", 9}, {"RegionName", "Repeated"}}};
  r["GSP_GP_LoadRegionTypeInfo"] = {
      Row{{"RegionID", 1}, {"TypeID", 1}, {"SortID", 5}},
      Row{{"RegionID", 2}, {"TypeID", 9}, {"SortID", 1}},   // a type the center lacks
      Row{{"RegionID", 3}, {"TypeID", 1}, {"SortID", 1}}};  // a region not loaded
  r["GSP_GP_LoadRegionKindInfo"] = {
      Row{{"RegionID", 1}, {"TypeID", 1}, {"KindID", 101}, {"SortID", 3}},
      Row{{"RegionID", 1}, {"TypeID", 7}, {"KindID", 102}, {"SortID", 2}},
      Row{{"RegionID", 2}, {"TypeID", 2}, {"KindID", 201}, {"SortID", 1}},
      Row{{"RegionID", 2}, {"TypeID", 1}, {"KindID", 999}, {"SortID", 1}},   // unknown kind
      Row{{"RegionID", 1}, {"TypeID", 1}, {"KindID", 101}, {"SortID", 9}}};  // repeated
  r["GSP_GP_LoadRegionStationInfo"] = {
      Row{{"RegionID", 1}, {"StationID", 1}, {"SortID", 5}},
      Row{{"RegionID", 2}, {"StationID", 2}, {"SortID", 7}},
      Row{{"RegionID", 2}, {"StationID", 77}, {"SortID", 1}}};  // unknown station
  r["GSP_GP_LoadLobbysVersion"] = {Row{{"Version", 3}}};
  r["GSP_GP_LoadLobbys"] = {Row{{"LobbysID", 1},
                                {"Addr", "10.0.0.1"},
                                {"Port", 9000},
                                {"Name", "L1"},
                                {"TestVersion", 0}},
                            Row{{"LobbysID", 2},
                                {"Addr", "10.0.0.2"},
                                {"Port", 9001},
                                {"Name", "L2"},
                                {"TestVersion", 1}}};
  return script;
}

tagDataBaseInfo DatabaseInfo() {
  tagDataBaseInfo info{};
  info.DataBasePort = 5432;
  const uint8_t address[4] = {192, 168, 1, 20};
  std::memcpy(&info.DataBaseAddr, address, sizeof address);
  CopyText(info.ConnectText1, sizeof info.ConnectText1, "user");
  CopyText(info.ConnectText2, sizeof info.ConnectText2, "secret");
  CopyText(info.ConnectText3, sizeof info.ConnectText3, "catalogue");
  return info;
}

// The database component's file name, as the list center looks for it: on Linux its
// SONAME.
std::string CorvathFile() {
#if defined(_WIN32)
  return "Corvath.dll";
#else
  return "libCorvath.so." SLC_SOVERSION;
#endif
}

// A list center loaded from one of the test component directories.
class CenterFrom : public HostCenter {
 public:
  explicit CenterFrom(const char* dir)
      : HostCenter(std::string(SLC_TEST_BIN_DIR) + "/" + dir + "/" + SLC_CENTER_FILE) {}
};

CRegionInfo* FindRegion(IServerListCenter& center, uint16_t regionId) {
  for (CRegionInfo* region : AllRegions(center)) {
    if (region->GetRegionInfo()->RegionID == regionId) return region;
  }
  return nullptr;
}

// The servers the host registered before loading, and a lobby it inserted itself.
void RegisterHostEntries(IServerListCenter& center) {
  const tagGameServer servers[] = {Server(101, 1, 10), Server(101, 2, 5), Server(201, 1, 7),
                                   Server(555, 1, 3)};
  for (const tagGameServer& s : servers) ASSERT_TRUE(center.InsertGameServer(&s));
  tagLobbys hostLobby = Lobby(77);
  ASSERT_TRUE(center.InsertLobbys(&hostLobby));
}

class LoadDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    scripted::CurrentScript() = CatalogueScript();
  }
};

TEST_F(LoadDriver, RunsTheElevenProceduresInOrderAndHandsOnTheConnection) {
  CenterFrom center("scripted");
  ASSERT_NE(center.get(), nullptr);
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(Loads(*center, info));
  EXPECT_EQ(LastLoadFailure(*center), "");

  const scripted::Log& log = scripted::CurrentLog();
  std::vector<std::string> executed;
  for (const std::string& call : log.calls) {
    if (call.rfind("Execute ", 0) == 0) executed.push_back(call.substr(8));
  }
  EXPECT_EQ(executed, kProcedureOrder);
  EXPECT_EQ(log.calls.front(), "SetConnection");
  EXPECT_EQ(log.calls[1], "Connect");
  EXPECT_EQ(log.calls.back(), "Disconnect");
  EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "Disconnect"), 1);
  EXPECT_EQ(log.address, "192.168.1.20");
  EXPECT_EQ(log.port, 5432u);
  EXPECT_EQ(log.textA, "catalogue");  // ConnectText3, then 1, then 2
  EXPECT_EQ(log.textB, "user");
  EXPECT_EQ(log.textC, "secret");
  // The component is released before its library is unloaded.
  EXPECT_EQ(log.lifecycle, (std::vector<std::string>{"load", "create", "release", "unload"}));
}

// Each procedure's first row is read column by column in the reference's order, each
// column with the reference's reader and, for a text, its field's size.
TEST_F(LoadDriver, ReadsEveryColumnWithItsReaderAndWidthInOrder) {
  CenterFrom center("scripted");
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(center->LoadServerList(&info));
  const std::vector<std::string>& calls = scripted::CurrentLog().calls;
  for (const dbtest::ProcedureSpec& procedure : dbtest::Procedures()) {
    std::vector<std::string> expected;
    for (const dbtest::ColumnSpec& column : procedure.columns) {
      const std::string name = column.name;
      switch (column.reader) {
        case dbtest::Reader::Word: expected.push_back("ReadWord " + name); break;
        case dbtest::Reader::Long: expected.push_back("ReadLong " + name); break;
        case dbtest::Reader::Byte: expected.push_back("ReadByte " + name); break;
        case dbtest::Reader::Text32: expected.push_back("ReadText " + name + " 32"); break;
        case dbtest::Reader::Text64: expected.push_back("ReadText " + name + " 64"); break;
      }
    }
    auto call = std::find(calls.begin(), calls.end(), "Execute " + std::string(procedure.name));
    ASSERT_NE(call, calls.end()) << procedure.name;
    std::vector<std::string> reads;
    for (++call; call != calls.end() && *call != "NextRow" && *call != "CloseResultSet"; ++call) {
      if (call->rfind("Read", 0) == 0) reads.push_back(*call);
    }
    EXPECT_EQ(reads, expected) << procedure.name;
  }
}

TEST_F(LoadDriver, FillsEveryListKeepingFirstRowsAndCompletingRegionRows) {
  CenterFrom center("scripted");
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  RegisterHostEntries(*center.get());
  sink.lines.clear();
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(Loads(*center, info));
  EXPECT_TRUE(sink.lines.empty());

  EXPECT_EQ(center->GetGameTypeCount(), 2u);
  EXPECT_STREQ(center->SearchGameType(1)->GameType.TypeName, "Cards");
  EXPECT_EQ(center->SearchGameType(1)->GameType.SortID, 10);
  EXPECT_EQ(center->GetGameKindCount(), 3u);
  const tagGameKind& holdem = center->SearchGameKind(101)->GameKind;
  EXPECT_EQ(holdem.TypeID, 1);
  EXPECT_EQ(holdem.MaxVersion, 0x01000005u);
  EXPECT_STREQ(holdem.ProcessName, "holdem-server");
  EXPECT_EQ(holdem.Padding[0] | holdem.Padding[1], 0);
  EXPECT_EQ(center->GetGameStationCount(), 3u);
  EXPECT_EQ(center->GetUserBuyRoomCount(), 3u);
  EXPECT_EQ(center->GetOverdueRoomCount(), 1u);
  EXPECT_TRUE(center->IsUserBuyRoomOverdue(101, 1));

  // The registered servers survive the load and every loaded kind shows their total.
  EXPECT_EQ(center->GetGameServerCount(), 4u);
  EXPECT_EQ(holdem.OnlineCount, 15u);
  EXPECT_EQ(center->SearchGameKind(102)->GameKind.OnlineCount, 0u);
  EXPECT_EQ(center->SearchGameKind(201)->GameKind.OnlineCount, 7u);

  // The lobby list is the loaded one: the host's own lobby is gone.
  EXPECT_EQ(center->GetLobbysCount(), 2u);
  EXPECT_EQ(*center->GetLobbysVersion(), 3u);
  EXPECT_EQ(*center->GetRegionVersion(), 7u);

  ASSERT_EQ(center->GetRegionCount(), 2u);
  CRegionInfo* north = FindRegion(*center.get(), 1);
  CRegionInfo* south = FindRegion(*center.get(), 2);
  ASSERT_NE(north, nullptr);
  ASSERT_NE(south, nullptr);
  EXPECT_STREQ(north->GetRegionInfo()->RegionName, "North");
  EXPECT_EQ(north->GetRegionInfo()->LobbysID, 1u);

  // Types: inserted with an empty name, also for a type the center lacks.
  auto southTypes = WalkAll<CRegionInfo>(*south, &CRegionInfo::EnumGameType);
  ASSERT_EQ(southTypes.size(), 1u);
  EXPECT_EQ(southTypes[0]->GameType.TypeID, 9);
  const char emptyName[32] = {};
  EXPECT_EQ(std::memcmp(southTypes[0]->GameType.TypeName, emptyName, 32), 0);
  EXPECT_EQ(north->GetGameTypeCount(), 1u);

  // Kinds: the region's own type and sort order, the rest from the center's kind with its
  // total at load time; a kind the center lacks is skipped, a repeated one refused.
  EXPECT_EQ(north->GetGameKindCount(), 2u);
  EXPECT_EQ(south->GetGameKindCount(), 1u);
  const tagGameKind* mahjong = nullptr;
  for (const tagGameKindItem* item : WalkAll<CRegionInfo>(*north, &CRegionInfo::EnumGameKind)) {
    if (item->GameKind.KindID == 101) {
      EXPECT_EQ(item->GameKind.SortID, 3);
      EXPECT_EQ(item->GameKind.OnlineCount, 15u);
      EXPECT_EQ(item->GameKind.MaxVersion, 0x01000005u);
      EXPECT_STREQ(item->GameKind.KindName, "Texas Holdem Poker");
    } else {
      mahjong = &item->GameKind;
    }
  }
  ASSERT_NE(mahjong, nullptr);
  EXPECT_EQ(mahjong->TypeID, 7);
  EXPECT_EQ(mahjong->SortID, 2);
  // The row record is not cleared between rows: behind the shorter name's NUL the bytes of
  // the previous row's name remain.
  char expectedName[32] = {};
  std::strcpy(expectedName, "Texas Holdem Poker");
  std::memcpy(expectedName, "Mahjong", 8);
  EXPECT_EQ(std::memcmp(mahjong->KindName, expectedName, 32), 0);

  // Stations: completed from the first-listed center station with the row's StationID.
  auto northStations = WalkAll<CRegionInfo>(*north, &CRegionInfo::EnumGameStation);
  ASSERT_EQ(northStations.size(), 1u);
  EXPECT_EQ(northStations[0]->GameStation.KindID, 101);
  EXPECT_EQ(northStations[0]->GameStation.SortID, 5);
  EXPECT_STREQ(northStations[0]->GameStation.StationName, "S1");
  auto southStations = WalkAll<CRegionInfo>(*south, &CRegionInfo::EnumGameStation);
  ASSERT_EQ(southStations.size(), 1u);
  EXPECT_EQ(southStations[0]->GameStation.JoinID, 5);
  EXPECT_EQ(southStations[0]->GameStation.SortID, 7);

  // Servers: each placed once in every region offering its kind, and nowhere else.
  std::multiset<uint32_t> northServers, southServers;
  for (const tagGameServerItem* s : WalkAll<CRegionInfo>(*north, &CRegionInfo::EnumGameServer)) {
    northServers.insert(uint32_t(s->GameServer.ServerID) << 16 | s->GameServer.KindID);
  }
  for (const tagGameServerItem* s : WalkAll<CRegionInfo>(*south, &CRegionInfo::EnumGameServer)) {
    southServers.insert(uint32_t(s->GameServer.ServerID) << 16 | s->GameServer.KindID);
  }
  EXPECT_EQ(northServers, (std::multiset<uint32_t>{0x00010065, 0x00020065}));
  EXPECT_EQ(southServers, (std::multiset<uint32_t>{0x000100C9}));
}

TEST_F(LoadDriver, AReloadReplacesTheCatalogueAndKeepsTheServers) {
  CenterFrom center("scripted");
  RegisterHostEntries(*center.get());
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(Loads(*center, info));
  tagGameServer late = Server(102, 4, 30);
  ASSERT_TRUE(center->InsertGameServer(&late));
  ASSERT_TRUE(center->UpdateServerOnline(101, 1, 40));
  ASSERT_TRUE(Loads(*center, info));
  EXPECT_EQ(center->GetGameServerCount(), 5u);
  EXPECT_EQ(center->SearchGameKind(101)->GameKind.OnlineCount, 45u);
  EXPECT_EQ(center->SearchGameKind(102)->GameKind.OnlineCount, 30u);
  EXPECT_EQ(center->GetLobbysCount(), 2u);
  EXPECT_EQ(FindRegion(*center.get(), 1)->GetGameServerCount(), 3u);
  EXPECT_EQ(scripted::CurrentLog().unloads, 2);
}

// Every way a load fails before the catalogue is read: false, no trace line, the
// catalogue emptied apart from the servers and lobbies, and the reason for the host.
TEST_F(LoadDriver, FailingToCreateOrConnectLeavesOnlyServersAndLobbiesAndSaysWhy) {
  const std::string bin = SLC_TEST_BIN_DIR;
  const struct {
    const char* dir;
    bool refuse;
    bool withStatus;  // the component says why it refused
    std::string why;  // GetLastLoadFailure, up to the system's own words
  } cases[] = {
      {"missing", false, false,
       "the database component " + CorvathFile() + " is missing: it is not in " + bin +
           "/missing (beside the list center), and the system's library search does not find it"},
      {"nofactory", false, false,
       "the database component " + bin + "/nofactory/" + CorvathFile() +
           " exports no factory CreateDataBase ("},
      {"scripted", true, false, "the connection was refused"},
      {"scripted", true, true, "cannot connect to the scripted server: it said no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + (c.withStatus ? " with a reason" : ""));
    scripted::Reset();
    scripted::CurrentScript() = CatalogueScript();
    CenterFrom center(c.dir);
    ASSERT_NE(center.get(), nullptr);
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    RegisterHostEntries(*center.get());
    tagGameKind kind = Kind(5);
    tagRegion region = Region(5);
    ASSERT_TRUE(center->InsertGameKind(&kind) && center->InsertRegion(&region));
    sink.lines.clear();
    scripted::CurrentScript().refuseConnection = c.refuse;
    scripted::CurrentScript().withStatus = c.withStatus;
    scripted::CurrentScript().connectFailure = "cannot connect to the scripted server: it said no";
    tagDataBaseInfo info = DatabaseInfo();
    EXPECT_FALSE(center->LoadServerList(&info));
    EXPECT_TRUE(sink.lines.empty());
    std::string failure = LastLoadFailure(*center);
#if defined(_WIN32)
    std::replace(failure.begin(), failure.end(), '\\', '/');  // as the system names them
#endif
    EXPECT_EQ(failure.substr(0, c.why.size()), c.why) << failure;
    EXPECT_EQ(failure.find("secret"), std::string::npos) << failure;
    EXPECT_EQ(center->GetGameKindCount(), 0u);
    EXPECT_EQ(center->GetRegionCount(), 0u);
    EXPECT_EQ(center->GetGameServerCount(), 4u);
    EXPECT_EQ(center->GetLobbysCount(), 1u);
    if (c.refuse) {
      const scripted::Log& log = scripted::CurrentLog();
      EXPECT_EQ(log.calls, (std::vector<std::string>{"SetConnection", "Connect"}));
      EXPECT_EQ(log.lifecycle, (std::vector<std::string>{"load", "create", "release", "unload"}));
    }
  }
}

// Counts the rows a procedure had fully read (NextRow returned) before the call that
// failed, given the calls that were made.
size_t RowsReadBefore(const std::vector<std::string>& calls, const std::string& procedure) {
  size_t rows = 0;
  bool inside = false;
  for (size_t i = 0; i + 1 < calls.size(); ++i) {  // the last call is the one that threw
    if (calls[i].rfind("Execute ", 0) == 0) inside = calls[i] == "Execute " + procedure;
    if (inside && calls[i] == "NextRow") ++rows;
  }
  return rows;
}

bool Completed(const std::vector<std::string>& calls, const std::string& procedure) {
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    if (calls[i] == "Execute " + procedure) {
      for (size_t j = i + 1; j + 1 < calls.size(); ++j) {
        if (calls[j] == "CloseResultSet") return true;
        if (calls[j].rfind("Execute ", 0) == 0) return false;
      }
    }
  }
  return false;
}

TEST_F(LoadDriver, ADatabaseErrorAtAnyCallEndsTheLoadWithOneTraceLine) {
  size_t fullLoadCalls = 0;
  {
    CenterFrom center("scripted");
    tagDataBaseInfo info = DatabaseInfo();
    ASSERT_TRUE(Loads(*center, info));
    fullLoadCalls = scripted::CurrentLog().calls.size();
  }
  ASSERT_GT(fullLoadCalls, 100u);
  std::printf("failing each of the %zu database calls of a full load in turn\n", fullLoadCalls);

  // Distinct keys among the first n rows of each global list.
  const size_t typesAfter[] = {0, 1, 2, 2}, kindsAfter[] = {0, 1, 2, 3, 3},
               regionsAfter[] = {0, 1, 2, 2};
  for (size_t k = 1; k <= fullLoadCalls; ++k) {
    SCOPED_TRACE("error at call " + std::to_string(k));
    scripted::Reset();
    scripted::CurrentScript() = CatalogueScript();
    CenterFrom center("scripted");
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    RegisterHostEntries(*center.get());
    sink.lines.clear();
    scripted::CurrentScript().throwAtCall = k;
    scripted::CurrentScript().errorText = "error " + std::to_string(k);
    tagDataBaseInfo info = DatabaseInfo();
    EXPECT_FALSE(center->LoadServerList(&info));

    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].first, "error " + std::to_string(k));
    EXPECT_EQ(sink.lines[0].second, 2u);
    EXPECT_EQ(LastLoadFailure(*center), "error " + std::to_string(k));
    const scripted::Log& log = scripted::CurrentLog();
    EXPECT_EQ(log.calls.size(), k);  // nothing after the error, no Disconnect
    EXPECT_EQ(log.lifecycle, (std::vector<std::string>{"load", "create", "release", "unload"}));

    // What was inserted before the error stays; later steps did not run.
    EXPECT_EQ(center->GetGameTypeCount(),
              typesAfter[RowsReadBefore(log.calls, "GSP_GP_LoadTypeInfo")]);
    EXPECT_EQ(center->GetGameKindCount(),
              kindsAfter[RowsReadBefore(log.calls, "GSP_GP_LoadKindInfo")]);
    EXPECT_EQ(center->GetGameStationCount(), RowsReadBefore(log.calls, "GSP_GP_LoadStationInfo"));
    EXPECT_EQ(center->GetUserBuyRoomCount(), RowsReadBefore(log.calls, "GSP_GP_LoadUserBuyRoom"));
    EXPECT_EQ(center->GetRegionCount(),
              regionsAfter[RowsReadBefore(log.calls, "GSP_GP_LoadRegion")]);
    const bool summed = Completed(log.calls, "GSP_GP_LoadUserBuyRoom");
    if (const tagGameKindItem* holdem = center->SearchGameKind(101)) {
      EXPECT_EQ(holdem->GameKind.OnlineCount, summed ? 15u : 0u);
    }
    const bool lobbiesDiscarded = Completed(log.calls, "GSP_GP_LoadLobbysVersion");
    EXPECT_EQ(center->GetLobbysCount(),
              lobbiesDiscarded ? RowsReadBefore(log.calls, "GSP_GP_LoadLobbys") : 1u);
    EXPECT_EQ(center->GetGameServerCount(), 4u);

    // The next load succeeds, and so has nothing to say.
    scripted::CurrentScript().throwAtCall = 0;
    EXPECT_TRUE(Loads(*center, info));
    EXPECT_EQ(LastLoadFailure(*center), "");
    EXPECT_EQ(center->GetGameKindCount(), 3u);
    EXPECT_EQ(center->SearchGameKind(101)->GameKind.OnlineCount, 15u);
    EXPECT_EQ(sink.lines.size(), 1u);
  }
}

TEST_F(LoadDriver, ACenterLoadedByARelativePathFindsItsComponentFromAnyDirectory) {
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(SLC_TEST_BIN_DIR);
  {
    ComponentLibrary library(std::string("scripted/") + SLC_CENTER_FILE,
                             SERVERLISTCENTER_FACTORY_NAME);
    ASSERT_NE(library.Factory(), nullptr);
    // The host moves on to another directory before it loads the catalogue.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    auto* center = static_cast<IServerListCenter*>(
        library.Factory()(IID_IServerListCenter, VER_IServerListCenter));
    ASSERT_NE(center, nullptr);
    tagDataBaseInfo info = DatabaseInfo();
    EXPECT_TRUE(Loads(*center, info));
    EXPECT_EQ(scripted::CurrentLog().created, 1);
    center->Release();
  }
  std::filesystem::current_path(start);
}

// A failure that is not the database's. A Windows host may be built by another compiler
// family, which cannot catch it, so there the load answers false with one trace line at
// level 2 that names it; elsewhere it passes on to the caller. Either way the component
// is released and its library unloaded.
TEST_F(LoadDriver, AnotherFailureOfTheComponentEndsTheLoad) {
  CenterFrom center("scripted");
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  scripted::CurrentScript().throwAtCall = 40;
  scripted::CurrentScript().throwsForeign = true;
  scripted::CurrentScript().errorText = "scripted foreign failure";
  tagDataBaseInfo info = DatabaseInfo();
#if defined(_WIN32)
  EXPECT_FALSE(center->LoadServerList(&info));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].first, "LoadServerList failed: scripted foreign failure");
  EXPECT_EQ(sink.lines[0].second, 2u);
#else
  EXPECT_THROW(center->LoadServerList(&info), std::runtime_error);
  EXPECT_TRUE(sink.lines.empty());
#endif
  EXPECT_EQ(LastLoadFailure(*center), "LoadServerList failed: scripted foreign failure");
  EXPECT_EQ(scripted::CurrentLog().calls.size(), 40u);
  EXPECT_EQ(scripted::CurrentLog().lifecycle,
            (std::vector<std::string>{"load", "create", "release", "unload"}));
}

// A setting the component could not take is told at the database error's level, and
// the load goes on; ILoadStatus is granted by the center's own QueryInterface and has
// nothing to say after a success.
TEST_F(LoadDriver, TheComponentsNoticeIsTracedAndTheLoadGoesOn) {
  CenterFrom center("scripted");
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  scripted::CurrentScript().withStatus = true;
  scripted::CurrentScript().connectNotice = "a setting was not taken: the default applies";
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(Loads(*center, info));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].first, "a setting was not taken: the default applies");
  EXPECT_EQ(sink.lines[0].second, TRACE_LEVEL_DATABASE);
  EXPECT_EQ(center->GetGameKindCount(), 3u);
  auto* status =
      static_cast<ILoadStatus*>(center->QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(status->GetLastLoadFailure(), "");
  // The status is a table of the same object: it leads back to the center.
  EXPECT_EQ(status->QueryInterface(IID_IServerListCenter, VER_IServerListCenter), center.get());
  EXPECT_EQ(center->QueryInterface(IID_ILoadStatus, 0x01010200), nullptr);
  EXPECT_FALSE(center->LoadServerList(nullptr));
  EXPECT_EQ(LastLoadFailure(*center),
            "LoadServerList was given no connection parameters (a null tagDataBaseInfo)");
}

TEST_F(LoadDriver, ADatabaseErrorWithoutASinkIsDropped) {
  CenterFrom center("scripted");
  scripted::CurrentScript().throwAtCall = 40;
  tagDataBaseInfo info = DatabaseInfo();
  EXPECT_FALSE(center->LoadServerList(&info));
  EXPECT_EQ(scripted::CurrentLog().calls.size(), 40u);
  EXPECT_EQ(scripted::CurrentLog().unloads, 1);
}

TEST_F(LoadDriver, ConnectionTextsWithoutNulAreCutToTheirField) {
  CenterFrom center("scripted");
  tagDataBaseInfo info = DatabaseInfo();
  std::memset(info.ConnectText1, 'u', sizeof info.ConnectText1);
  std::memset(info.ConnectText2, 'p', sizeof info.ConnectText2);
  std::memset(info.ConnectText3, 'd', sizeof info.ConnectText3);
  const uint8_t address[4] = {255, 255, 255, 255};
  std::memcpy(&info.DataBaseAddr, address, sizeof address);
  ASSERT_TRUE(Loads(*center, info));
  const scripted::Log& log = scripted::CurrentLog();
  EXPECT_EQ(log.textA, std::string(31, 'd'));
  EXPECT_EQ(log.textB, std::string(31, 'u'));
  EXPECT_EQ(log.textC, std::string(31, 'p'));
  EXPECT_EQ(log.address, "255.255.255.255");
}

TEST_F(LoadDriver, AnEmptyCatalogueLoadsNothingButStillClosesEveryResult) {
  for (auto& [procedure, rows] : scripted::CurrentScript().results) rows.clear();
  CenterFrom center("scripted");
  RegisterHostEntries(*center.get());
  tagDataBaseInfo info = DatabaseInfo();
  ASSERT_TRUE(Loads(*center, info));
  const auto& calls = scripted::CurrentLog().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseResultSet"), 11);
  EXPECT_EQ(center->GetRegionCount(), 0u);
  EXPECT_EQ(center->GetLobbysCount(), 0u);
  EXPECT_EQ(*center->GetRegionVersion(), 0u);  // an empty version result reads as 0
  EXPECT_EQ(center->GetGameServerCount(), 4u);
}

}  // namespace
