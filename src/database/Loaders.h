// Loaders.h: the stored-procedure loaders that fill the list center from the database.
//
// Each loader runs one parameterless procedure through a connected IDataBase, reads every
// row into a descriptor record by the procedure's columns (ProcedureColumns.h) and hands
// it, through IServerListCenter, to the same insert operation the host uses, ignoring its
// answer: a row whose key is listed already is skipped, so the first such row wins. The
// row record is zeroed once before the first row and not again, so a field that no column
// fills holds 0 in every row. A database error propagates as IADOError* at once, without
// CloseResultSet; what was inserted before it stays.

#ifndef SERVERLISTCENTER_DATABASE_LOADERS_H
#define SERVERLISTCENTER_DATABASE_LOADERS_H

#include <cstdint>
#include <memory>

#include "IDataBase.h"
#include "IServerListCenter.h"
#include "store/RecordLists.h"

namespace slc {

// The global lists, in the order the load driver runs them.
void LoadGameTypes(IServerListCenter& center, IDataBase& database);
void LoadGameKinds(IServerListCenter& center, IDataBase& database);
void LoadGameStations(IServerListCenter& center, IDataBase& database);
void LoadUserBuyRooms(IServerListCenter& center, IDataBase& database);

// The regions: the region version (into regionVersion) and the regions themselves, then
// each region's types (with empty names), kinds (completed from the center's kind, or skipped when
// the center lists none) and stations (completed from the center's station with that StationID, or
// skipped).
void LoadRegion(IServerListCenter& center, IDataBase& database, uint32_t& regionVersion);
void LoadRegionTypeInfo(IServerListCenter& center, IDataBase& database);
void LoadRegionKindInfo(IServerListCenter& center, IDataBase& database);
// The center's game stations by StationID, for LoadRegionStationInfo: the station
// walked first wins when several kinds share a StationID. Its table (512 KB) is made
// with the object, so the load driver makes it before it empties anything, and a load
// without the memory for it throws std::bad_alloc with the catalogue as it was.
class StationIndex {
 public:
  StationIndex();
  StationIndex(const StationIndex&) = delete;
  StationIndex& operator=(const StationIndex&) = delete;

  // Indexes every station center lists now. REQUIRES: called once.
  void Build(const IServerListCenter& center);
  // The station indexed under stationId, or null.
  const tagGameStation* Find(uint16_t stationId) const { return byStationId_[stationId]; }

 private:
  std::unique_ptr<const tagGameStation*[]> byStationId_;  // one slot per StationID, null when none
};

// Builds stations from the center's stations, then loads the region stations through it.
void LoadRegionStationInfo(IServerListCenter& center, IDataBase& database, StationIndex& stations);

// The lobby version, then a fresh lobby list: every lobby item listed before in lobbys
// (the center's lobby list) goes to its store, as every list's items do, so an item the
// host holds stays a lobby item of the center; then the rows are inserted, reusing them.
void LoadLobbys(IServerListCenter& center, IDataBase& database, uint32_t& lobbysVersion,
                RecordList<tagLobbys>& lobbys);

}  // namespace slc

#endif  // SERVERLISTCENTER_DATABASE_LOADERS_H
