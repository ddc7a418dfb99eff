// The center's read operations: searches, enumerations (the regions' included), counts,
// the overdue test and count, and the version numbers. None of them changes a list.

#include "center/ServerListCenter.h"

using slc::CompositeKey;

namespace {
// Overdue is compared with exactly this value, so a room holding 0 or 2 is not overdue.
constexpr uint32_t kOverdue = 1;
}

// The region is handed out non-const, unlike the items of the other enumerations, so the caller
// can change it in place.
CRegionInfo* CServerListCenter::EnumRegion(EnumPosition& position) {
  return regions_.Enum(position);
}

const tagGameTypeItem* CServerListCenter::EnumGameType(EnumPosition& position) const {
  return gameTypes_.Enum(position);
}

const tagGameKindItem* CServerListCenter::EnumGameKind(EnumPosition& position) const {
  return gameKinds_.Enum(position);
}

const tagGameServerItem* CServerListCenter::EnumGameServer(EnumPosition& position) const {
  return gameServers_.Enum(position);
}

// StationIndex::Build shows the walk: position starts null, and the item is used before position
// is tested, because a null position after the call ends the walk.
const tagGameStationItem* CServerListCenter::EnumGameStation(EnumPosition& position) const {
  return gameStations_.Enum(position);
}

const tagLobbysItem* CServerListCenter::EnumLobbys(EnumPosition& position) const {
  return lobbys_.Enum(position);
}

const tagGameTypeItem* CServerListCenter::SearchGameType(uint16_t typeId) const {
  return gameTypes_.Find(typeId);
}

// Null when the kind is not listed; LoadRegionKindInfo skips its row on that answer.
const tagGameKindItem* CServerListCenter::SearchGameKind(uint16_t kindId) const {
  return gameKinds_.Find(kindId);
}

const tagGameServerItem* CServerListCenter::SearchGameServer(uint16_t kindId,
                                                             uint16_t serverId) const {
  // The key takes the server first and the kind second, the reverse of the parameters. Both are
  // uint16_t, so a swap would compile and look up another key; DeleteGameServer builds the same
  // order.
  return gameServers_.Find(CompositeKey(serverId, kindId));
}

const tagGameStationItem* CServerListCenter::SearchGameStation(uint16_t kindId,
                                                               uint16_t stationId) const {
  return gameStations_.Find(CompositeKey(stationId, kindId));
}

// False has two meanings: the room is not listed, or it is listed and not overdue.
bool CServerListCenter::IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) const {
  const tagUserBuyRoomItem* room = userBuyRooms_.Find(CompositeKey(roomId, kindId));
  return room != nullptr && room->UserBuyRoom.Overdue == kOverdue;
}

// Counted afresh by walking every bought room, so the cost grows with the list.
uint32_t CServerListCenter::GetOverdueRoomCount() const {
  uint32_t overdue = 0;
  userBuyRooms_.ForEach([&overdue](const tagUserBuyRoomItem& room) {
    if (room.UserBuyRoom.Overdue == kOverdue) ++overdue;
  });
  return overdue;
}

// Both version getters return the address of the member itself, so a pointer kept by the caller
// shows later writes and is valid only while the center lives.
const uint32_t* CServerListCenter::GetLobbysVersion() const { return &lobbysVersion_; }
const uint32_t* CServerListCenter::GetRegionVersion() const { return &regionVersion_; }

uint32_t CServerListCenter::GetRegionCount() const { return regions_.Count(); }
uint32_t CServerListCenter::GetGameTypeCount() const { return gameTypes_.Count(); }
uint32_t CServerListCenter::GetGameKindCount() const { return gameKinds_.Count(); }
// Counts the center's own entries, not the copies placed in regions.
uint32_t CServerListCenter::GetGameServerCount() const { return gameServers_.Count(); }
uint32_t CServerListCenter::GetGameStationCount() const { return gameStations_.Count(); }
uint32_t CServerListCenter::GetUserBuyRoomCount() const { return userBuyRooms_.Count(); }
uint32_t CServerListCenter::GetLobbysCount() const { return lobbys_.Count(); }
