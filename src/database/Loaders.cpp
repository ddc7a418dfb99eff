#include "database/Loaders.h"

#include <cstring>
#include <memory>

#include "platform/Platform.h"

namespace slc {
namespace {

// Runs procedure and, for every row, read(record) then insert(record). The record is
// zeroed once, after Execute and before the first row.
template <class Record, class Read, class Insert>
void ForEachRow(IDataBase& database, const char* procedure, Read read, Insert insert) {
  database.ClearParameters();
  database.SetProcedure(procedure);
  database.Execute(true);
  Record record;
  std::memset(&record, 0, sizeof record);
  while (!database.IsEndOfRows()) {
    read(record);
    database.NextRow();
    insert(record);
  }
  database.CloseResultSet();
}

// Reads the one-column "Version" result of procedure into version. The column is read
// right after Execute, without testing for a row: an empty result reads as 0.
void ReadVersion(IDataBase& database, const char* procedure, uint32_t& version) {
  database.ClearParameters();
  database.SetProcedure(procedure);
  database.Execute(true);
  database.ReadLong("Version", version);
  database.CloseResultSet();
}

}  // namespace

void LoadGameTypes(IServerListCenter& center, IDataBase& database) {
  ForEachRow<tagGameType>(
      database, "GSP_GP_LoadTypeInfo",
      [&database](tagGameType& type) {
        database.ReadWord("TypeID", type.TypeID);
        database.ReadWord("SortID", type.SortID);
        database.ReadText("TypeName", type.TypeName, sizeof type.TypeName);
      },
      [&center](const tagGameType& type) { center.InsertGameType(&type); });
}

void LoadGameKinds(IServerListCenter& center, IDataBase& database) {
  ForEachRow<tagGameKind>(
      database, "GSP_GP_LoadKindInfo",
      [&database](tagGameKind& kind) {
        database.ReadWord("TypeID", kind.TypeID);
        database.ReadWord("KindID", kind.KindID);
        database.ReadWord("SortID", kind.SortID);
        database.ReadLong("MaxVersion", kind.MaxVersion);
        database.ReadText("KindName", kind.KindName, sizeof kind.KindName);
        database.ReadText("ProcessName", kind.ProcessName, sizeof kind.ProcessName);
      },
      [&center](const tagGameKind& kind) { center.InsertGameKind(&kind); });
}

void LoadGameStations(IServerListCenter& center, IDataBase& database) {
  ForEachRow<tagGameStation>(
      database, "GSP_GP_LoadStationInfo",
      [&database](tagGameStation& station) {
        database.ReadWord("SortID", station.SortID);
        database.ReadWord("KindID", station.KindID);
        database.ReadWord("JoinID", station.JoinID);
        database.ReadWord("StationID", station.StationID);
        database.ReadText("StationName", station.StationName, sizeof station.StationName);
      },
      [&center](const tagGameStation& station) { center.InsertGameStation(&station); });
}

void LoadUserBuyRooms(IServerListCenter& center, IDataBase& database) {
  ForEachRow<tagUserBuyRoom>(
      database, "GSP_GP_LoadUserBuyRoom",
      [&database](tagUserBuyRoom& room) {
        database.ReadWord("KindID", room.KindID);
        database.ReadWord("RoomID", room.RoomID);
        database.ReadLong("UserID", room.UserID);
        database.ReadLong("Overdue", room.Overdue);
        database.ReadText("Accounts", room.Accounts, sizeof room.Accounts);
      },
      [&center](const tagUserBuyRoom& room) { center.InsertUserBuyRoom(&room); });
}

void LoadRegion(IServerListCenter& center, IDataBase& database, uint32_t& regionVersion) {
  ReadVersion(database, "GSP_GP_LoadRegionVersion", regionVersion);
  ForEachRow<tagRegion>(
      database, "GSP_GP_LoadRegion",
      [&database](tagRegion& region) {
        database.ReadWord("RegionID", region.RegionID);
        database.ReadByte("TestVersion", region.TestVersion);
        database.ReadLong("LobbysID", region.LobbysID);
        database.ReadText("RegionName", region.RegionName, sizeof region.RegionName);
      },
      [&center](const tagRegion& region) { center.InsertRegion(&region); });
}

void LoadRegionTypeInfo(IServerListCenter& center, IDataBase& database) {
  // A region's type takes nothing from the center: its name stays empty.
  ForEachRow<tagRegionGameType>(
      database, "GSP_GP_LoadRegionTypeInfo",
      [&database](tagRegionGameType& link) {
        database.ReadWord("RegionID", link.RegionID);
        database.ReadWord("TypeID", link.GameType.TypeID);
        database.ReadWord("SortID", link.GameType.SortID);
      },
      [&center](const tagRegionGameType& link) { center.InsertRegionGameType(&link); });
}

void LoadRegionKindInfo(IServerListCenter& center, IDataBase& database) {
  ForEachRow<tagRegionGameKind>(
      database, "GSP_GP_LoadRegionKindInfo",
      [&database](tagRegionGameKind& link) {
        database.ReadWord("RegionID", link.RegionID);
        database.ReadWord("TypeID", link.GameKind.TypeID);
        database.ReadWord("KindID", link.GameKind.KindID);
        database.ReadWord("SortID", link.GameKind.SortID);
      },
      [&center](tagRegionGameKind& link) {
        // The region keeps its own type and sort order; the rest is the center's kind,
        // with the total it has right after the load-time online sum.
        const tagGameKindItem* item = center.SearchGameKind(link.GameKind.KindID);
        if (item == nullptr) return;
        const tagGameKind& kind = item->GameKind;
        link.GameKind.MaxVersion = kind.MaxVersion;
        link.GameKind.OnlineCount = kind.OnlineCount;
        CopyText(link.GameKind.KindName, kind.KindName, sizeof link.GameKind.KindName);
        CopyText(link.GameKind.ProcessName, kind.ProcessName, sizeof link.GameKind.ProcessName);
        center.InsertRegionGameKind(&link);
      });
}

StationIndex::StationIndex() : byStationId_(new const tagGameStation*[65536]()) {}

void StationIndex::Build(const IServerListCenter& center) {
  EnumPosition position = nullptr;
  do {
    const tagGameStationItem* item = center.EnumGameStation(position);
    if (item == nullptr) break;
    const tagGameStation*& slot = byStationId_[item->GameStation.StationID];
    if (slot == nullptr) slot = &item->GameStation;
  } while (position != nullptr);
}

void LoadRegionStationInfo(IServerListCenter& center, IDataBase& database, StationIndex& stations) {
  // Rows name a station by StationID alone: the index keeps this one lookup per row
  // instead of a walk of every station.
  stations.Build(center);
  ForEachRow<tagRegionGameStation>(
      database, "GSP_GP_LoadRegionStationInfo",
      [&database](tagRegionGameStation& link) {
        database.ReadWord("RegionID", link.RegionID);
        database.ReadWord("StationID", link.GameStation.StationID);
        database.ReadWord("SortID", link.GameStation.SortID);
      },
      [&center, &stations](tagRegionGameStation& link) {
        const tagGameStation* station = stations.Find(link.GameStation.StationID);
        if (station == nullptr) return;
        link.GameStation.KindID = station->KindID;
        link.GameStation.JoinID = station->JoinID;
        std::memcpy(link.GameStation.StationName, station->StationName,
                    sizeof link.GameStation.StationName);
        center.InsertRegionGameStation(&link);
      });
}

void LoadLobbys(IServerListCenter& center, IDataBase& database, uint32_t& lobbysVersion,
                RecordList<tagLobbys>& lobbys) {
  ReadVersion(database, "GSP_GP_LoadLobbysVersion", lobbysVersion);
  // The lobby list is the one list a loader empties itself; its items are recycled like
  // every other list's, never freed under a host that may hold them.
  lobbys.EmptyIntoStore();
  ForEachRow<tagLobbys>(
      database, "GSP_GP_LoadLobbys",
      [&database](tagLobbys& lobby) {
        database.ReadLong("LobbysID", lobby.LobbysID);
        database.ReadText("Addr", lobby.Addr, sizeof lobby.Addr);
        database.ReadWord("Port", lobby.Port);
        database.ReadText("Name", lobby.Name, sizeof lobby.Name);
        database.ReadByte("TestVersion", lobby.TestVersion);
      },
      [&center](const tagLobbys& lobby) { center.InsertLobbys(&lobby); });
}

}  // namespace slc
