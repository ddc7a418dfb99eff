// Placing game servers into regions: every listed server goes, as a copy, into every
// region whose kind list holds its KindID, one server at a time at registration and all
// of them at once after a load.

#include <new>
#include <vector>

#include "center/ServerListCenter.h"

using slc::RegionInfo;

void CServerListCenter::PlaceGameServer(const tagGameServer& gameServer) {
  // A region that lists the server's key already refuses it; the answers are not needed.
  regions_.ForEach([&gameServer](RegionInfo& region) {
    if (region.OffersKind(gameServer.KindID)) region.InsertGameServer(&gameServer);
  });
}

void CServerListCenter::PlaceServersInRegions() {
  if (regions_.Count() == 0 || gameServers_.Count() == 0) return;
  // Each server visits only the regions that offer its kind, found through an index of
  // the regions by KindID made for this call, instead of asking every region. Servers go
  // in walk order and, for each server, its regions in theirs, so every region receives
  // the same servers in the same order as from PlaceGameServer on each server.
  std::vector<uint32_t> firstOfKind;  // per KindID, its first slot in offering
  std::vector<RegionInfo*> offering;  // the offering regions, grouped by KindID
  try {
    firstOfKind.assign(size_t{65536} + 1, 0);
    regions_.ForEach([&firstOfKind](const RegionInfo& region) {
      region.GameKinds().ForEach(
          [&firstOfKind](const tagGameKindItem& kind) { ++firstOfKind[kind.GameKind.KindID + 1]; });
    });
    for (size_t k = 1; k < firstOfKind.size(); ++k) firstOfKind[k] += firstOfKind[k - 1];
    offering.resize(firstOfKind.back());
  } catch (const std::bad_alloc&) {
    // Without room for the index, every server asks every region, as a single one does.
    gameServers_.ForEach(
        [this](const tagGameServerItem& item) { PlaceGameServer(item.GameServer); });
    return;
  }
  std::vector<uint32_t>& nextOfKind = firstOfKind;  // advanced while filling, then restored
  regions_.ForEach([&nextOfKind, &offering](RegionInfo& region) {
    region.GameKinds().ForEach([&](const tagGameKindItem& kind) {
      offering[nextOfKind[kind.GameKind.KindID]++] = &region;
    });
  });
  // Each KindID's slots now start where the previous KindID's started.
  for (size_t k = firstOfKind.size() - 1; k > 0; --k) firstOfKind[k] = firstOfKind[k - 1];
  firstOfKind[0] = 0;
  gameServers_.ForEach([&firstOfKind, &offering](const tagGameServerItem& item) {
    const uint16_t kindId = item.GameServer.KindID;
    // The copies go to regions far apart in memory: fetching for all of them first lets
    // their cache misses overlap.
    for (uint32_t i = firstOfKind[kindId]; i < firstOfKind[kindId + 1]; ++i) {
      offering[i]->PrefetchServerInsert(item.GameServer);
    }
    for (uint32_t i = firstOfKind[kindId]; i < firstOfKind[kindId + 1]; ++i) {
      offering[i]->InsertGameServer(&item.GameServer);
    }
  });
}
