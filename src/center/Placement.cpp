// Placing game servers into regions: every listed server goes, as a copy, into every
// region whose kind list holds its KindID, one server at a time at registration and all
// of them at once after a load.

#include <new>
#include <vector>

#include "center/ServerListCenter.h"

using slc::kIdentifierCount;
using slc::RegionInfo;

namespace {

// The regions grouped by the KindIDs they offer: the regions that offer kind k are
// regions[first[k]] to regions[first[k + 1] - 1], in region walk order. A region that
// offers several kinds is in several groups.
struct RegionsByKind {
  std::vector<uint32_t> first;  // one group start per KindID and the end after the last
  std::vector<RegionInfo*> regions;
  std::vector<uint32_t> servers;  // one count per KindID, zero: for the caller to fill
};

// The index of every listed region by the kinds in its kind list. Throws std::bad_alloc
// when its arrays cannot be made.
RegionsByKind IndexRegionsByKind(const slc::ItemList<uint16_t, RegionInfo>& listed) {
  RegionsByKind index;
  // The size of each group, counted one place up, then summed: first[k] becomes the
  // number of offers of the kinds below k, which is where group k starts.
  index.first.assign(kIdentifierCount + 1, 0);
  listed.ForEach([&index](const RegionInfo& region) {
    region.GameKinds().ForEach(
        [&index](const tagGameKindItem& kind) { ++index.first[kind.GameKind.KindID + 1]; });
  });
  for (size_t k = 1; k <= kIdentifierCount; ++k) index.first[k] += index.first[k - 1];

  // Each group filled from its start, in region walk order.
  index.regions.resize(index.first.back());
  std::vector<uint32_t> next(index.first.begin(), index.first.end() - 1);
  listed.ForEach([&index, &next](RegionInfo& region) {
    region.GameKinds().ForEach([&](const tagGameKindItem& kind) {
      index.regions[next[kind.GameKind.KindID]++] = &region;
    });
  });
  // The fill cursors' room, kept for counts by kind: the same size, so nothing is allocated.
  next.assign(kIdentifierCount, 0);
  index.servers.swap(next);
  return index;
}

// The copies that placing the listed servers offers region: one for each listed server
// of each kind it offers, by the counts of servers by kind.
uint32_t OfferedTo(const RegionInfo& region, const std::vector<uint32_t>& serversOfKind) {
  uint32_t offered = 0;
  region.GameKinds().ForEach(
      [&](const tagGameKindItem& kind) { offered += serversOfKind[kind.GameKind.KindID]; });
  return offered;
}

// Inserts a copy of server into each of the regions [begin, end). A region that lists
// the server's key already refuses it; the answers are not needed. A region's server
// list that must grow grows at once to the copies the whole placement offers it, so that
// filling it costs one growth instead of some fifty on the way to 150 copies.
void PlaceInEach(const tagGameServer& server, RegionInfo* const* begin, RegionInfo* const* end,
                 const std::vector<uint32_t>& serversOfKind) {
  // The copies go to regions far apart in memory: fetching for all of them first lets
  // their cache misses overlap.
  for (RegionInfo* const* region = begin; region != end; ++region) {
    (*region)->PrefetchServerInsert(server);
  }
  for (RegionInfo* const* region = begin; region != end; ++region) {
    RegionInfo& target = **region;
    target.InsertGameServer(server, [&] { return OfferedTo(target, serversOfKind); });
  }
}

}  // namespace

void CServerListCenter::PlaceGameServer(const tagGameServer& gameServer) {
  regions_.ForEach([&gameServer](RegionInfo& region) {
    if (region.OffersKind(gameServer.KindID)) region.InsertGameServer(&gameServer);
  });
}

void CServerListCenter::PlaceServersInRegions() {
  if (regions_.Count() == 0 || gameServers_.Count() == 0) return;
  // Each server visits only the regions that offer its kind, found through an index
  // made for this call, instead of asking every region. Servers go in walk order and,
  // for each server, its regions in theirs, so every region receives the same servers in
  // the same order as from PlaceGameServer on each server.
  RegionsByKind index;
  try {
    index = IndexRegionsByKind(regions_);
  } catch (const std::bad_alloc&) {
    // Without room for the index, every server asks every region, as a single one does.
    gameServers_.ForEach(
        [this](const tagGameServerItem& item) { PlaceGameServer(item.GameServer); });
    return;
  }
  gameServers_.ForEach(
      [&index](const tagGameServerItem& item) { ++index.servers[item.GameServer.KindID]; });
  gameServers_.ForEach([&index](const tagGameServerItem& item) {
    const uint16_t kindId = item.GameServer.KindID;
    RegionInfo* const* group = index.regions.data();
    PlaceInEach(item.GameServer, group + index.first[kindId], group + index.first[kindId + 1],
                index.servers);
  });
}
