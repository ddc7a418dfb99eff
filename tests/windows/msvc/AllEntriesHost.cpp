// AllEntriesHost.cpp: an MSVC-built host drives every entry of IServerListCenter and of
// CRegionInfo through the public header (the destructor entries: DestructorEntryHost.cpp)
// on this build's DLLs, hands the center a trace sink of its own, loads the sample
// catalogue through Corvath.dll, asks the center's second table (ILoadStatus) why loads
// failed, calls Corvath.dll's own table, and checks every answer.
// Each list is given a different number of entries, so that a call that reached a
// neighbouring entry of the table would answer a wrong count.
//
// Runs in the directory that holds the catalogues made for it: sample.db (the sample of
// db/) and broken.db (a database without the procedures).

#include "IDataBase.h"
#include "ILoadStatus.h"
#include "MsvcHost.h"

namespace {

// The host's trace service: keeps every line it is given, with its level.
class RecordingSink : public ITraceSink {
 public:
  static constexpr int kCapacity = 8;
  struct Line {
    uint32_t level;
    char text[256];
  };

  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID& id, uint32_t version) override {
    return IsInterfaceGranted(id, version, IID_ITraceSink, VER_ITraceSink) ? this : nullptr;
  }
  bool SetTraceEnabled(bool) override { return true; }
  bool IsTraceEnabled() override { return true; }
  bool TraceText(const char* text, uint32_t level) override {
    if (count_ < kCapacity) {
      lines_[count_].level = level;
      strncpy(lines_[count_].text, text, sizeof lines_[count_].text - 1);
    }
    ++count_;
    return true;
  }

  int Count() const { return count_; }
  const Line& Last() const { return lines_[(count_ < kCapacity ? count_ : kCapacity) - 1]; }

 private:
  int count_ = 0;
  Line lines_[kCapacity] = {};
};

// A host object that grants no trace interface.
class RefusingHost : public IUnknownEx {
 public:
  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID&, uint32_t) override { return nullptr; }
};

// The number of entries a walk yields from a null cursor, and whether it ended with the
// cursor null again. next(position) is one enumeration call.
template <class Next>
uint32_t Walk(Next next) {
  EnumPosition position = nullptr;
  uint32_t count = 0;
  while (next(position) != nullptr && count < 100000) {
    ++count;
    if (position == nullptr) break;  // the call that returned the last entry
  }
  HOST_CHECK(position == nullptr);
  return count;
}

void CopyName(char* field, size_t size, const char* name) { strncpy(field, name, size - 1); }

tagGameServer Server(uint16_t kindId, uint16_t serverId, uint32_t online, const char* name) {
  tagGameServer server = {};
  server.KindID = kindId;
  server.ServerID = serverId;
  server.StationID = uint16_t(kindId * 10 + 1);
  server.OnlineCount = online;
  CopyName(server.ServerName, sizeof server.ServerName, name);
  return server;
}

tagUserBuyRoom Room(uint16_t kindId, uint16_t roomId, uint32_t overdue) {
  tagUserBuyRoom room = {};
  room.KindID = kindId;
  room.RoomID = roomId;
  room.UserID = 10000u + roomId;
  room.Overdue = overdue;
  return room;
}

void FactoryGrantsByTheVersionRule(ComponentFactory factory) {
  const uint32_t granted[] = {0x01020100, 0x01020000, 0x010201FF};
  for (uint32_t version : granted) {
    auto* center = static_cast<IServerListCenter*>(factory(IID_IServerListCenter, version));
    HOST_CHECK(center != nullptr);
    if (center == nullptr) continue;
    HOST_CHECK(center->IsValid());
    HOST_CHECK(center->Release());
  }
  const uint32_t refused[] = {0x01020200, 0x01030100, 0x02020100};
  for (uint32_t version : refused) HOST_CHECK(factory(IID_IServerListCenter, version) == nullptr);
  GUID nearly = IID_IServerListCenter;
  nearly.Data4[7] ^= 1;
  HOST_CHECK(factory(nearly, VER_IServerListCenter) == nullptr);

  auto* unknown = static_cast<IUnknownEx*>(factory(IID_IUnknownEx, VER_IUnknownEx));
  HOST_CHECK(unknown != nullptr);
  if (unknown == nullptr) return;
  auto* center = static_cast<IServerListCenter*>(
      unknown->QueryInterface(IID_IServerListCenter, VER_IServerListCenter));
  HOST_CHECK(static_cast<void*>(center) == static_cast<void*>(unknown));
  HOST_CHECK(unknown->QueryInterface(IID_IUnknownEx, 0x01010200) == nullptr);
  HOST_CHECK(unknown->QueryInterface(IID_IServerListCenter, 0x01030100) == nullptr);
  HOST_CHECK(unknown->Release());
}

// The center's global lists: types 1, kinds 2, servers 3, stations 4, bought rooms 5
// (3 of them overdue), lobby servers 6, regions 7.
void FillCenter(IServerListCenter& center) {
  tagGameType type = {};
  type.TypeID = 1;
  type.SortID = 10;
  CopyName(type.TypeName, sizeof type.TypeName, "type-1");
  HOST_CHECK(center.InsertGameType(&type));
  type.SortID = 99;
  HOST_CHECK(!center.InsertGameType(&type));  // never updates a listed entry
  HOST_CHECK(!center.InsertGameType(nullptr));

  for (uint16_t kindId = 101; kindId <= 102; ++kindId) {
    tagGameKind kind = {};
    kind.KindID = kindId;
    kind.TypeID = 1;
    kind.MaxVersion = 0x01020304;
    CopyName(kind.KindName, sizeof kind.KindName, kindId == 101 ? "kind-101" : "kind-102");
    HOST_CHECK(center.InsertGameKind(&kind));
  }
  for (uint16_t i = 0; i < 4; ++i) {
    tagGameStation station = {};
    station.KindID = uint16_t(101 + i / 2);
    station.StationID = uint16_t(station.KindID * 10 + 1 + i % 2);
    HOST_CHECK(center.InsertGameStation(&station));
  }
  const uint32_t overdue[] = {1, 0, 1, 2, 1};
  for (uint16_t i = 0; i < 5; ++i) {
    tagUserBuyRoom room = Room(uint16_t(101 + i % 2), uint16_t(1 + i), overdue[i]);
    HOST_CHECK(center.InsertUserBuyRoom(&room));
  }
  for (uint32_t i = 0; i < 6; ++i) {
    tagLobbys lobbys = {};
    lobbys.LobbysID = 0x10000u + i;  // all 32 bits of the key count
    lobbys.Port = uint16_t(9100 + i);
    CopyName(lobbys.Addr, sizeof lobbys.Addr, "127.0.0.1");
    HOST_CHECK(center.InsertLobbys(&lobbys));
  }
  for (uint16_t regionId = 1; regionId <= 7; ++regionId) {
    tagRegion region = {};
    region.RegionID = regionId;
    region.LobbysID = 0x10000u;
    CopyName(region.RegionName, sizeof region.RegionName, regionId == 1 ? "east" : "other");
    HOST_CHECK(center.InsertRegion(&region));
  }
  HOST_CHECK(!center.InsertRegion(nullptr));
}

// Region 1 through the center's routers: types 1, kinds 2 (so that it is offered the
// servers registered afterwards), stations 4, bought rooms 5; one server is routed
// straight in.
void RouteIntoRegionOne(IServerListCenter& center) {
  tagRegionGameType type = {};
  type.RegionID = 1;
  type.GameType = center.SearchGameType(1)->GameType;
  HOST_CHECK(center.InsertRegionGameType(&type));
  for (uint16_t kindId = 101; kindId <= 102; ++kindId) {
    tagRegionGameKind kind = {};
    kind.RegionID = 1;
    kind.GameKind = center.SearchGameKind(kindId)->GameKind;
    HOST_CHECK(center.InsertRegionGameKind(&kind));
  }
  for (uint16_t i = 0; i < 4; ++i) {
    tagRegionGameStation station = {};
    station.RegionID = 1;
    station.GameStation.KindID = 101;
    station.GameStation.StationID = uint16_t(500 + i);
    HOST_CHECK(center.InsertRegionGameStation(&station));
  }
  for (uint16_t i = 0; i < 5; ++i) {
    tagRegionUserBuyRoom room = {};
    room.RegionID = 1;
    room.UserBuyRoom = Room(101, uint16_t(1 + i), 1);
    HOST_CHECK(center.InsertRegionUserBuyRoom(&room));
  }
  tagRegionGameServer server = {};
  server.RegionID = 1;
  server.GameServer = Server(103, 9, 1, "routed");
  HOST_CHECK(center.InsertRegionGameServer(&server));
  server.RegionID = 99;  // no such region
  HOST_CHECK(!center.InsertRegionGameServer(&server));
  HOST_CHECK(!center.InsertRegionGameType(nullptr));
}

// The region that bears regionId, or null.
CRegionInfo* FindRegion(IServerListCenter& center, uint16_t regionId) {
  EnumPosition position = nullptr;
  while (CRegionInfo* region = center.EnumRegion(position)) {
    if (region->GetRegionInfo()->RegionID == regionId) return region;
    if (position == nullptr) break;
  }
  return nullptr;
}

void GlobalListsAnswerThroughEveryEntry(ComponentFactory factory) {
  IServerListCenter* center = host::CreateCenter(factory);
  HOST_CHECK(center != nullptr);
  if (center == nullptr) return;
  RecordingSink sink;
  RefusingHost refusing;
  HOST_CHECK(!center->SetTraceSink(nullptr));
  HOST_CHECK(!center->SetTraceSink(&refusing));
  HOST_CHECK(center->SetTraceSink(&sink));

  const uint32_t* regionVersion = center->GetRegionVersion();
  const uint32_t* lobbysVersion = center->GetLobbysVersion();
  HOST_CHECK(regionVersion != nullptr && *regionVersion == 0);
  HOST_CHECK(lobbysVersion != nullptr && *lobbysVersion == 0 && lobbysVersion != regionVersion);

  FillCenter(*center);
  RouteIntoRegionOne(*center);
  tagGameServer servers[] = {Server(101, 1, 10, "alpha"), Server(101, 2, 20, "beta"),
                             Server(102, 1, 5, "gamma")};
  for (tagGameServer& server : servers) HOST_CHECK(center->InsertGameServer(&server));
  HOST_CHECK(!center->InsertGameServer(&servers[0]));
  HOST_CHECK(sink.Count() == 3);  // one registration line each, at level 3
  HOST_CHECK(sink.Last().level == 3 && strstr(sink.Last().text, "gamma") != nullptr);

  HOST_CHECK(center->GetGameTypeCount() == 1);
  HOST_CHECK(center->GetGameKindCount() == 2);
  HOST_CHECK(center->GetGameServerCount() == 3);
  HOST_CHECK(center->GetGameStationCount() == 4);
  HOST_CHECK(center->GetUserBuyRoomCount() == 5);
  HOST_CHECK(center->GetLobbysCount() == 6);
  HOST_CHECK(center->GetRegionCount() == 7);
  HOST_CHECK(center->GetOverdueRoomCount() == 3);

  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumGameType(p); }) == 1);
  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumGameKind(p); }) == 2);
  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumGameServer(p); }) == 3);
  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumGameStation(p); }) == 4);
  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumLobbys(p); }) == 6);
  HOST_CHECK(Walk([&](EnumPosition& p) { return center->EnumRegion(p); }) == 7);

  HOST_CHECK(center->SearchGameType(1)->GameType.SortID == 10);
  HOST_CHECK(center->SearchGameType(2) == nullptr);
  const tagGameKindItem* kind101 = center->SearchGameKind(101);
  HOST_CHECK(kind101 != nullptr && strcmp(kind101->GameKind.KindName, "kind-101") == 0);
  HOST_CHECK(kind101->GameKind.OnlineCount == 30);
  HOST_CHECK(center->SearchGameKind(102)->GameKind.OnlineCount == 5);
  const tagGameServerItem* beta = center->SearchGameServer(101, 2);
  HOST_CHECK(beta != nullptr && strcmp(beta->GameServer.ServerName, "beta") == 0);
  HOST_CHECK(beta->UpdateTime != 0);
  HOST_CHECK(center->SearchGameServer(2, 101) == nullptr);  // the key is (ServerID, KindID)
  HOST_CHECK(center->SearchGameStation(102, 1022) != nullptr);
  HOST_CHECK(center->SearchGameStation(101, 1022) == nullptr);
  HOST_CHECK(center->IsUserBuyRoomOverdue(101, 1));
  HOST_CHECK(!center->IsUserBuyRoomOverdue(102, 4));  // Overdue 2 is not overdue
  HOST_CHECK(!center->IsUserBuyRoomOverdue(101, 9));

  HOST_CHECK(center->UpdateServerOnline(101, 2, 100));
  HOST_CHECK(kind101->GameKind.OnlineCount == 110);
  HOST_CHECK(!center->UpdateServerOnline(101, 7, 1));
  HOST_CHECK(center->DeleteGameServer(101, 1));
  HOST_CHECK(kind101->GameKind.OnlineCount == 100);
  HOST_CHECK(!center->DeleteGameServer(101, 1));
  HOST_CHECK(center->DeleteGameStation(101, 1011) && !center->DeleteGameStation(101, 1011));
  HOST_CHECK(center->GetGameStationCount() == 3);

  // Region 1 holds its routed copies and the registered servers of its kinds.
  CRegionInfo* region = FindRegion(*center, 1);
  HOST_CHECK(region != nullptr);
  if (region != nullptr) {
    HOST_CHECK(strcmp(region->GetRegionInfo()->RegionName, "east") == 0);
    HOST_CHECK(region->GetGameTypeCount() == 1);
    HOST_CHECK(region->GetGameKindCount() == 2);
    HOST_CHECK(region->GetGameServerCount() == 4);  // three placed, one routed
    HOST_CHECK(region->GetGameStationCount() == 4);
    HOST_CHECK(region->GetUserBuyRoomCount() == 5);
  }

  center->ClearGameServers();
  HOST_CHECK(center->GetGameServerCount() == 0 && center->SearchGameServer(101, 2) == nullptr);
  HOST_CHECK(center->DeleteGameType(1) && !center->DeleteGameType(1));
  HOST_CHECK(center->DeleteGameKind(102) && center->GetGameKindCount() == 1);
  center->ResetServerList();  // lobby servers stay
  HOST_CHECK(center->GetGameKindCount() == 0 && center->GetRegionCount() == 0);
  HOST_CHECK(center->GetUserBuyRoomCount() == 0 && center->GetOverdueRoomCount() == 0);
  HOST_CHECK(center->GetLobbysCount() == 6);
  HOST_CHECK(center->Release());
}

// A region's own operations, called on the region that the center hands out.
void RegionAnswersThroughEveryEntry(ComponentFactory factory) {
  IServerListCenter* center = host::CreateCenter(factory);
  HOST_CHECK(center != nullptr);
  if (center == nullptr) return;
  tagRegion descriptor = {};
  descriptor.RegionID = 5;
  descriptor.TestVersion = 1;
  descriptor.LobbysID = 77;
  CopyName(descriptor.RegionName, sizeof descriptor.RegionName, "fifth");
  HOST_CHECK(center->InsertRegion(&descriptor));
  EnumPosition position = nullptr;
  CRegionInfo* region = center->EnumRegion(position);
  HOST_CHECK(region != nullptr && position == nullptr);
  if (region == nullptr) return;

  const tagRegion* info = region->GetRegionInfo();
  HOST_CHECK(info->RegionID == 5 && info->LobbysID == 77 && strcmp(info->RegionName, "fifth") == 0);
  descriptor.LobbysID = 78;
  HOST_CHECK(region->SetRegionInfo(&descriptor));
  HOST_CHECK(region->GetRegionInfo() == info && info->LobbysID == 78);

  // Types 1, kinds 2, servers 3, stations 4, bought rooms 5.
  tagGameType type = {};
  type.TypeID = 3;
  HOST_CHECK(region->InsertGameType(&type) && !region->InsertGameType(&type));
  HOST_CHECK(!region->InsertGameType(nullptr));
  for (uint16_t i = 0; i < 2; ++i) {
    tagGameKind kind = {};
    kind.KindID = uint16_t(300 + i);
    HOST_CHECK(region->InsertGameKind(&kind));
  }
  for (uint16_t i = 0; i < 3; ++i) {
    tagGameServer server = Server(300, uint16_t(1 + i), 7, "region-server");
    HOST_CHECK(region->InsertGameServer(&server));
  }
  for (uint16_t i = 0; i < 4; ++i) {
    tagGameStation station = {};
    station.KindID = 300;
    station.StationID = uint16_t(1 + i);
    HOST_CHECK(region->InsertGameStation(&station));
  }
  for (uint16_t i = 0; i < 5; ++i) {
    tagUserBuyRoom room = Room(300, uint16_t(1 + i), 0);
    HOST_CHECK(region->InsertUserBuyRoom(&room));
  }
  HOST_CHECK(region->GetGameTypeCount() == 1);
  HOST_CHECK(region->GetGameKindCount() == 2);
  HOST_CHECK(region->GetGameServerCount() == 3);
  HOST_CHECK(region->GetGameStationCount() == 4);
  HOST_CHECK(region->GetUserBuyRoomCount() == 5);
  HOST_CHECK(Walk([&](EnumPosition& p) { return region->EnumGameType(p); }) == 1);
  HOST_CHECK(Walk([&](EnumPosition& p) { return region->EnumGameKind(p); }) == 2);
  HOST_CHECK(Walk([&](EnumPosition& p) { return region->EnumGameServer(p); }) == 3);
  HOST_CHECK(Walk([&](EnumPosition& p) { return region->EnumGameStation(p); }) == 4);
  HOST_CHECK(Walk([&](EnumPosition& p) { return region->EnumUserBuyRoom(p); }) == 5);
  position = nullptr;
  const tagGameServerItem* server = region->EnumGameServer(position);
  HOST_CHECK(server != nullptr && server->UpdateTime != 0 && server->GameServer.OnlineCount == 7);

  HOST_CHECK(region->ResetRegion());
  HOST_CHECK(info->RegionID == 0 && info->RegionName[0] == '\0');
  HOST_CHECK(region->GetGameTypeCount() == 0 && region->GetGameKindCount() == 0 &&
             region->GetGameServerCount() == 0 && region->GetGameStationCount() == 0 &&
             region->GetUserBuyRoomCount() == 0);
  position = nullptr;
  HOST_CHECK(region->EnumUserBuyRoom(position) == nullptr && position == nullptr);
  HOST_CHECK(center->Release());
}

tagDataBaseInfo SqliteFile(const char* file) {
  tagDataBaseInfo database = {};  // port 0: the SQLite file named by ConnectText3
  CopyName(database.ConnectText3, sizeof database.ConnectText3, file);
  return database;
}

void SampleCatalogueLoadsThroughTheDatabaseComponent(ComponentFactory factory) {
  IServerListCenter* center = host::CreateCenter(factory);
  HOST_CHECK(center != nullptr);
  if (center == nullptr) return;
  RecordingSink sink;
  HOST_CHECK(center->SetTraceSink(&sink));
  // The second table of the same object, laid out alike by every compiler.
  auto* status =
      static_cast<ILoadStatus*>(center->QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
  HOST_CHECK(status != nullptr);
  if (status == nullptr) return;
  HOST_CHECK(status->IsValid());
  HOST_CHECK(status->QueryInterface(IID_IServerListCenter, VER_IServerListCenter) == center);
  HOST_CHECK(status->QueryInterface(IID_ILoadStatus, VER_ILoadStatus) == status);
  tagGameServer registered = Server(101, 1, 42, "registered");
  HOST_CHECK(center->InsertGameServer(&registered));

  tagDataBaseInfo sample = SqliteFile("sample.db");
  for (int load = 0; load < 2; ++load) {  // a reload keeps the registered server
    HOST_CHECK(center->LoadServerList(&sample));
    HOST_CHECK(status->GetLastLoadFailure()[0] == '\0');
    HOST_CHECK(center->GetGameTypeCount() == 4);
    HOST_CHECK(center->GetGameKindCount() == 12);
    HOST_CHECK(center->GetGameStationCount() == 13);
    HOST_CHECK(center->GetUserBuyRoomCount() == 7);
    HOST_CHECK(center->GetOverdueRoomCount() == 3);
    HOST_CHECK(center->GetRegionCount() == 3);
    HOST_CHECK(center->GetLobbysCount() == 3);
    HOST_CHECK(center->GetGameServerCount() == 1);
    HOST_CHECK(*center->GetRegionVersion() == 7 && *center->GetLobbysVersion() == 3);
    const tagGameKindItem* chess = center->SearchGameKind(101);
    const char* chessName = "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5";  // 中国象棋
    HOST_CHECK(chess != nullptr && strcmp(chess->GameKind.KindName, chessName) == 0);
    HOST_CHECK(chess != nullptr && chess->GameKind.OnlineCount == 42);
    HOST_CHECK(center->SearchGameKind(403) == nullptr);  // withdrawn
    HOST_CHECK(center->IsUserBuyRoomOverdue(402, 1) && !center->IsUserBuyRoomOverdue(201, 3));

    // Regions 1 and 2 offer kind 101, so each holds a copy of the registered server.
    const CRegionInfo* east = FindRegion(*center, 1);
    const char* eastName = "\xBB\xAA\xB6\xAB\xB5\xE7\xD0\xC5";  // 华东电信
    HOST_CHECK(east != nullptr && strcmp(east->GetRegionInfo()->RegionName, eastName) == 0);
    HOST_CHECK(east != nullptr && east->GetGameTypeCount() == 3 && east->GetGameKindCount() == 6 &&
               east->GetGameServerCount() == 1);
    const CRegionInfo* north = FindRegion(*center, 2);
    HOST_CHECK(north != nullptr && north->GetGameKindCount() == 6 &&
               north->GetGameServerCount() == 1);
    const CRegionInfo* test = FindRegion(*center, 3);
    HOST_CHECK(test != nullptr && test->GetGameServerCount() == 0);
  }
  HOST_CHECK(sink.Count() == 1);  // the registration only

  // A database whose procedures are missing: the error that Corvath.dll throws is caught
  // in ServerListCenter.dll and reaches the host as one trace line at level 2.
  tagDataBaseInfo broken = SqliteFile("broken.db");
  HOST_CHECK(!center->LoadServerList(&broken));
  HOST_CHECK(sink.Count() == 2 && sink.Last().level == 2 && sink.Last().text[0] != '\0');
  HOST_CHECK(strcmp(status->GetLastLoadFailure(), sink.Last().text) == 0);
  // A missing database file is a refused connection: no trace line.
  tagDataBaseInfo missing = SqliteFile("missing.db");
  HOST_CHECK(!center->LoadServerList(&missing));
  HOST_CHECK(sink.Count() == 2);
  HOST_CHECK(strstr(status->GetLastLoadFailure(), "\"missing.db\": there is no such file") !=
             nullptr);
  HOST_CHECK(center->GetGameKindCount() == 0 && center->GetGameServerCount() == 1);
  // The center loads again after the failure.
  HOST_CHECK(center->LoadServerList(&sample));
  HOST_CHECK(center->GetGameKindCount() == 12 && center->GetRegionCount() == 3);
  HOST_CHECK(center->SearchGameKind(101)->GameKind.OnlineCount == 42 && sink.Count() == 2);
  HOST_CHECK(center->Release());
}

// Corvath.dll's IDataBase crosses a library boundary too; its table holds no destructor,
// so every compiler lays it out alike. Driven here on the sample catalogue, on calls
// that raise no error: an error is a C++ exception, which only a caller of the DLL's own
// compiler family can catch.
void DatabaseComponentAnswersThroughEveryEntry() {
  HostModule module = host::LoadInstalled(SLC_CORVATH_PATH);
  auto factory = reinterpret_cast<ComponentFactory>(
      module != nullptr ? GetProcAddress(module, DATABASE_FACTORY_NAME) : nullptr);
  HOST_CHECK(factory != nullptr);
  if (factory == nullptr) return;
  HOST_CHECK(factory(IID_IDataBase, 0x01020100) == nullptr);
  auto* database = static_cast<IDataBase*>(factory(IID_IDataBase, VER_IDataBase));
  HOST_CHECK(database != nullptr);
  if (database == nullptr) return;
  HOST_CHECK(database->IsValid());
  HOST_CHECK(database->QueryInterface(IID_IDataBase, VER_IDataBase) == database);
  HOST_CHECK(database->QueryInterface(IID_IServerListCenter, VER_IServerListCenter) == nullptr);
  HOST_CHECK(database->SetConnection("0.0.0.0", 0, "sample.db", "", ""));
  HOST_CHECK(database->Connect());
  HOST_CHECK(database->ClearParameters());
  HOST_CHECK(database->SetProcedure("GSP_GP_LoadKindInfo"));
  HOST_CHECK(database->Execute(true));
  uint32_t rows = 0;
  bool chessSeen = false;
  while (!database->IsEndOfRows() && rows < 100) {
    uint16_t kindId = 0;
    uint8_t sortId = 0;
    uint32_t maxVersion = 0;
    char name[32] = {};
    HOST_CHECK(database->ReadWord("KindID", kindId) && database->ReadByte("SortID", sortId) &&
               database->ReadLong("MaxVersion", maxVersion) &&
               database->ReadText("KindName", name, sizeof name));
    if (kindId == 101) {
      chessSeen = sortId == 10 && maxVersion == 16908289 &&
                  strcmp(name, "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5") == 0;  // 中国象棋
    }
    ++rows;
    database->NextRow();
  }
  HOST_CHECK(rows == 12 && chessSeen);
  HOST_CHECK(!database->NextRow() && database->IsEndOfRows());
  HOST_CHECK(database->CloseResultSet());
  HOST_CHECK(database->Disconnect());
  // Its second table says why a connection was refused.
  auto* status = static_cast<IDataBaseStatus*>(
      database->QueryInterface(IID_IDataBaseStatus, VER_IDataBaseStatus));
  HOST_CHECK(status != nullptr && status->GetConnectFailure()[0] == '\0' &&
             status->GetConnectNotice()[0] == '\0');
  HOST_CHECK(database->SetConnection("0.0.0.0", 0, "missing.db", "", ""));
  HOST_CHECK(!database->Connect());
  HOST_CHECK(status != nullptr && strstr(status->GetConnectFailure(), "missing.db") != nullptr);
  HOST_CHECK(database->Release());
  FreeLibrary(module);
}

}  // namespace

extern "C" void HostMain() {
  ComponentFactory factory = host::LoadCenterFactory();
  FactoryGrantsByTheVersionRule(factory);
  GlobalListsAnswerThroughEveryEntry(factory);
  RegionAnswersThroughEveryEntry(factory);
  SampleCatalogueLoadsThroughTheDatabaseComponent(factory);
  DatabaseComponentAnswersThroughEveryEntry();
  host::Exit("all entries host");
}
