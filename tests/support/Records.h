// Records.h: short builders for the descriptor records that tests insert.

#ifndef SERVERLISTCENTER_TESTS_RECORDS_H
#define SERVERLISTCENTER_TESTS_RECORDS_H

#include <cstring>
#include <memory>

#include "ListRecords.h"

namespace records {

// Cuts text that does not fit and always ends it with a null: with size 4, "type" becomes "typ".
// strncpy fills the rest of a longer field with zeros. The size must be at least 1 and text must
// not be null.
inline void CopyText(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

// As in the other builders, the braces zero the record first, so a field that is not set below
// reads as zero.
inline tagGameType Type(uint16_t typeId, uint16_t sortId = 0, const char* name = "type") {
  tagGameType r{};
  r.TypeID = typeId;
  r.SortID = sortId;
  CopyText(r.TypeName, sizeof r.TypeName, name);
  return r;
}

// The default typeId of 1 matches a record made with Type(1).
inline tagGameKind Kind(uint16_t kindId, uint16_t typeId = 1, uint32_t online = 0,
                        const char* name = "kind") {
  tagGameKind r{};
  r.KindID = kindId;
  r.TypeID = typeId;
  r.OnlineCount = online;
  CopyText(r.KindName, sizeof r.KindName, name);
  // The same for each kind, so tests cannot tell kinds apart by it.
  CopyText(r.ProcessName, sizeof r.ProcessName, "game.exe");
  return r;
}

// The online count comes before the station id, so Server(1, 2, 3) means 3 players online, not
// station 3.
inline tagGameServer Server(uint16_t kindId, uint16_t serverId, uint32_t online = 0,
                            uint16_t stationId = 0, const char* name = "server") {
  tagGameServer r{};
  r.KindID = kindId;
  r.ServerID = serverId;
  r.StationID = stationId;
  r.OnlineCount = online;
  CopyText(r.ServerName, sizeof r.ServerName, name);
  return r;
}

// The third argument is the sort id here, unlike in Server.
inline tagGameStation Station(uint16_t kindId, uint16_t stationId, uint16_t sortId = 0,
                              const char* name = "station") {
  tagGameStation r{};
  r.KindID = kindId;
  r.StationID = stationId;
  r.SortID = sortId;
  CopyText(r.StationName, sizeof r.StationName, name);
  return r;
}

inline tagUserBuyRoom Room(uint16_t kindId, uint16_t roomId, uint32_t overdue = 0,
                           uint32_t userId = 1) {
  tagUserBuyRoom r{};
  r.KindID = kindId;
  r.RoomID = roomId;
  r.Overdue = overdue;
  r.UserID = userId;
  // Fixed text: rooms differ by their ids, not by account.
  CopyText(r.Accounts, sizeof r.Accounts, "buyer");
  return r;
}

// The lobby id comes after the name, so setting it means giving a name as well.
inline tagRegion Region(uint16_t regionId, const char* name = "region", uint32_t lobbysId = 0) {
  tagRegion r{};
  r.RegionID = regionId;
  r.LobbysID = lobbysId;
  CopyText(r.RegionName, sizeof r.RegionName, name);
  return r;
}

// Only the name is fixed; several lobbies are told apart by id, port or address.
inline tagLobbys Lobby(uint32_t lobbysId, uint16_t port = 9000, const char* addr = "127.0.0.1") {
  tagLobbys r{};
  r.LobbysID = lobbysId;
  r.Port = port;
  CopyText(r.Addr, sizeof r.Addr, addr);
  CopyText(r.Name, sizeof r.Name, "lobby");
  return r;
}

// The link holds its own copy of the kind, so later changes to the argument do not reach it.
inline tagRegionGameKind RegionKind(uint16_t regionId, const tagGameKind& kind) {
  tagRegionGameKind link{};
  link.RegionID = regionId;
  link.GameKind = kind;
  return link;
}

inline tagRegionGameType RegionType(uint16_t regionId, const tagGameType& type) {
  tagRegionGameType link{};
  link.RegionID = regionId;
  link.GameType = type;
  return link;
}

// The station's own KindID stays as given; only the region is added.
inline tagRegionGameStation RegionStation(uint16_t regionId, const tagGameStation& station) {
  tagRegionGameStation link{};
  link.RegionID = regionId;
  link.GameStation = station;
  return link;
}

inline tagRegionGameServer RegionServer(uint16_t regionId, const tagGameServer& server) {
  tagRegionGameServer link{};
  link.RegionID = regionId;
  link.GameServer = server;
  return link;
}

// Nothing checks that the region exists, so a test can also build a link to an unknown one.
inline tagRegionUserBuyRoom RegionRoom(uint16_t regionId, const tagUserBuyRoom& room) {
  tagRegionUserBuyRoom link{};
  link.RegionID = regionId;
  link.UserBuyRoom = room;
  return link;
}

}  // namespace records

#endif  // SERVERLISTCENTER_TESTS_RECORDS_H
