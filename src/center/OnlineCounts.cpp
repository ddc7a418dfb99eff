// Online counts: every kind's OnlineCount is the total of its servers' counts after
// each recount and each load. The recount reads the running per-kind total that the
// server inserts, deletes, updates and ClearGameServers keep, which equals (mod 2^32)
// the sum over a walk of every listed server of the kind.

#include "center/ServerListCenter.h"
#include "platform/Platform.h"

bool CServerListCenter::UpdateServerOnline(uint16_t kindId, uint16_t serverId,
                                           uint32_t onlineCount) {
  tagGameServerItem* item = gameServers_.Find(slc::CompositeKey(serverId, kindId));
  if (item == nullptr) return false;
  item->UpdateTime = slc::CurrentTimeStamp();
  serverOnlineByKind_[kindId] += onlineCount - item->GameServer.OnlineCount;
  item->GameServer.OnlineCount = onlineCount;
  RecountKindOnline(kindId);
  return true;
}

void CServerListCenter::RecountKindOnline(uint16_t kindId) {
  tagGameKindItem* kind = gameKinds_.Find(kindId);
  if (kind != nullptr) kind->GameKind.OnlineCount = serverOnlineByKind_[kindId];
}

void CServerListCenter::AddServersOnlineToKinds() {
  gameKinds_.ForEach([this](tagGameKindItem& kind) {
    kind.GameKind.OnlineCount += serverOnlineByKind_[kind.GameKind.KindID];
  });
}
