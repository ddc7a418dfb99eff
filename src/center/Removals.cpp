// How entries leave the center's lists: single deletes, ClearGameServers and
// ResetServerList. Nothing is freed and nothing is allocated: every item goes to the
// slot in its list's store that it was given when it was allocated, so none of these
// can fail.

#include "center/ServerListCenter.h"

using slc::CompositeKey;

bool CServerListCenter::DeleteGameType(uint16_t typeId) {
  return gameTypes_.Remove(typeId) != nullptr;
}

bool CServerListCenter::DeleteGameKind(uint16_t kindId) {
  return gameKinds_.Remove(kindId) != nullptr;
}

bool CServerListCenter::DeleteGameServer(uint16_t kindId, uint16_t serverId) {
  const tagGameServerItem* item = gameServers_.Remove(CompositeKey(serverId, kindId));
  if (item == nullptr) return false;
  serverOnlineByKind_[kindId] -= item->GameServer.OnlineCount;
  RecountKindOnline(kindId);
  return true;
}

bool CServerListCenter::DeleteGameStation(uint16_t kindId, uint16_t stationId) {
  return gameStations_.Remove(CompositeKey(stationId, kindId)) != nullptr;
}

void CServerListCenter::ClearGameServers() {
  // No kind is recounted: the kinds keep their totals until their next recount or load.
  gameServers_.EmptyIntoStore([this](const tagGameServerItem& item) {
    serverOnlineByKind_[item.GameServer.KindID] -= item.GameServer.OnlineCount;
  });
}

void CServerListCenter::ResetServerList() {
  gameTypes_.EmptyIntoStore();
  gameKinds_.EmptyIntoStore();
  gameStations_.EmptyIntoStore();
  userBuyRooms_.EmptyIntoStore();
  regions_.EmptyIntoStore([](slc::RegionInfo& region) { region.ResetRegion(); });
}
