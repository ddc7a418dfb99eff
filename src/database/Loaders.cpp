#include "database/Loaders.h"

#include <cstring>
#include <memory>

#include "database/ProcedureColumns.h"
#include "platform/Platform.h"

namespace slc {
namespace {

// Runs procedure and, for every row, reads its columns into the record, then
// insert(record). The record is zeroed once, after Execute and before the first row.
template <class Record, class Insert>
void ForEachRow(IDataBase& database, const ProcedureOf<Record>& procedure, Insert insert) {
  database.ClearParameters();
  database.SetProcedure(procedure.name);
  database.Execute(true);
  Record record;
  std::memset(&record, 0, sizeof record);
  while (!database.IsEndOfRows()) {
    for (const Column& column : procedure) ReadColumn(database, column, &record);
    database.NextRow();
    insert(record);
  }
  database.CloseResultSet();
}

// Reads the one value of a version procedure into version. The column is read right
// after Execute, without testing for a row: an empty result reads as 0.
void ReadVersion(IDataBase& database, const ProcedureOf<uint32_t>& procedure, uint32_t& version) {
  database.ClearParameters();
  database.SetProcedure(procedure.name);
  database.Execute(true);
  ReadColumn(database, procedure.columns[0], &version);
  database.CloseResultSet();
}

}  // namespace

void LoadGameTypes(IServerListCenter& center, IDataBase& database) {
  ForEachRow(database, kLoadTypeInfo,
             [&center](const tagGameType& type) { center.InsertGameType(&type); });
}

void LoadGameKinds(IServerListCenter& center, IDataBase& database) {
  ForEachRow(database, kLoadKindInfo,
             [&center](const tagGameKind& kind) { center.InsertGameKind(&kind); });
}

void LoadGameStations(IServerListCenter& center, IDataBase& database) {
  ForEachRow(database, kLoadStationInfo,
             [&center](const tagGameStation& station) { center.InsertGameStation(&station); });
}

void LoadUserBuyRooms(IServerListCenter& center, IDataBase& database) {
  ForEachRow(database, kLoadUserBuyRoom,
             [&center](const tagUserBuyRoom& room) { center.InsertUserBuyRoom(&room); });
}

void LoadRegion(IServerListCenter& center, IDataBase& database, uint32_t& regionVersion) {
  ReadVersion(database, kLoadRegionVersion, regionVersion);
  ForEachRow(database, kLoadRegion,
             [&center](const tagRegion& region) { center.InsertRegion(&region); });
}

void LoadRegionTypeInfo(IServerListCenter& center, IDataBase& database) {
  // A region's type takes nothing from the center: its name stays empty.
  ForEachRow(database, kLoadRegionTypeInfo,
             [&center](const tagRegionGameType& link) { center.InsertRegionGameType(&link); });
}

void LoadRegionKindInfo(IServerListCenter& center, IDataBase& database) {
  ForEachRow(database, kLoadRegionKindInfo, [&center](tagRegionGameKind& link) {
    // The region keeps its own type and sort order; the rest is the center's kind, with
    // the total it has right after the load-time online sum.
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

StationIndex::StationIndex() : byStationId_(new const tagGameStation*[kIdentifierCount]()) {}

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
  ForEachRow(database, kLoadRegionStationInfo, [&center, &stations](tagRegionGameStation& link) {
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
  ReadVersion(database, kLoadLobbysVersion, lobbysVersion);
  // The lobby list is the one list a loader empties itself; its items are recycled like
  // every other list's, never freed under a host that may hold them.
  lobbys.EmptyIntoStore();
  ForEachRow(database, kLoadLobbys,
             [&center](const tagLobbys& lobby) { center.InsertLobbys(&lobby); });
}

}  // namespace slc
