// Loaders.h: the stored-procedure loaders that fill the list center from the database.
//
// Each loader runs one parameterless procedure through a connected IDataBase, turns
// every row into a descriptor record and hands it, through IServerListCenter, to the same
// insert operation the host uses, ignoring its answer: a row whose key is listed already is skipped, so the first
// such row wins. The row record is zeroed once before the first row and not again, so a
// field that no column fills holds 0 in every row. A database error propagates as
// IADOError* at once, without CloseResultSet; what was inserted before it stays.

#ifndef SERVERLISTCENTER_DATABASE_LOADERS_H
#define SERVERLISTCENTER_DATABASE_LOADERS_H

#include <cstdint>

#include "IDataBase.h"
#include "IServerListCenter.h"
#include "store/RecordLists.h"

namespace slc {

// The global lists, in the order the load driver runs them.
void LoadGameTypes(IServerListCenter& center, IDataBase& database);
void LoadGameKinds(IServerListCenter& center, IDataBase& database);
void LoadGameStations(IServerListCenter& center, IDataBase& database);
void LoadUserBuyRooms(IServerListCenter& center, IDataBase& database);

// The regions: the region version (into regionVersion) and the regions themselves, then each region's types
// (with empty names), kinds (completed from the center's kind, or skipped when the center
// lists none) and stations (completed from the center's station with that StationID, or
// skipped).
void LoadRegion(IServerListCenter& center, IDataBase& database, uint32_t& regionVersion);
void LoadRegionTypeInfo(IServerListCenter& center, IDataBase& database);
void LoadRegionKindInfo(IServerListCenter& center, IDataBase& database);
void LoadRegionStationInfo(IServerListCenter& center, IDataBase& database);

// The lobby version, then a fresh lobby list: every lobby item listed before in lobbys
// (the center's lobby list) is freed (lobby items are not recycled) and the rows are
// inserted.
void LoadLobbys(IServerListCenter& center, IDataBase& database, uint32_t& lobbysVersion,
                RecordList<tagLobbys>& lobbys);

}  // namespace slc

#endif  // SERVERLISTCENTER_DATABASE_LOADERS_H
