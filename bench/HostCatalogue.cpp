/*
 * Keeps a server list that outlives every load and rebuilds all other lists from plain rows,
 * giving each region its own copies of what it offers. Build depends on its order: kinds get their
 * online totals before regions copy them, and the regions must all exist before pointers to them
 * are gathered. Those pointers then guide each registered server into the regions that offer its
 * kind. A server registered later reaches the regions only at the next Build.
 */
#include "HostCatalogue.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <vector>

namespace bench {
namespace {

// Puts the id in the upper 16 bits and the kind in the lower, so distinct pairs never share a key:
// id 3 with kind 5 gives 196613. The cast comes first because a 16-bit value would widen to a
// signed int, which shifting an id of 32768 or more would overflow.
uint32_t Composite(uint16_t id, uint16_t kindId) { return uint32_t(id) << 16 | kindId; }

}  // namespace

void HostCatalogue::Register(const tagGameServer& server) {
  tagGameServerItem item{};
  item.UpdateTime = static_cast<uint32_t>(std::time(nullptr));
  item.GameServer = server;
  // A second server with the same ServerID and KindID is ignored.
  servers_.try_emplace(Composite(server.ServerID, server.KindID), item);
}

void HostCatalogue::Build(const PlainCatalogue& rows) {
  types_.clear();
  kinds_.clear();
  stations_.clear();
  rooms_.clear();
  regions_.clear();

  for (const tagGameType& type : rows.types) types_.try_emplace(type.TypeID, tagGameTypeItem{type});
  for (const tagGameKind& kind : rows.kinds) kinds_.try_emplace(kind.KindID, tagGameKindItem{kind});
  // A region's station row names the station by its StationID alone: the first listed.
  absl::flat_hash_map<uint16_t, const tagGameStation*> stationById;
  for (const tagGameStation& station : rows.stations) {
    if (stations_
            .try_emplace(Composite(station.StationID, station.KindID), tagGameStationItem{station})
            .second) {
      // Station 7 under kinds 1 and 2 is stored twice above, but here the kind listed first
      // answers for it. The pointers lead into rows, which outlives this map.
      stationById.try_emplace(station.StationID, &station);
    }
  }
  for (const tagUserBuyRoom& room : rows.rooms) {
    rooms_.try_emplace(Composite(room.RoomID, room.KindID), tagUserBuyRoomItem{room});
  }

  // Every loaded kind shows the total of its registered servers.
  for (auto& entry : kinds_) entry.second.GameKind.OnlineCount = 0;
  // Two servers of one kind with 30 and 12 online give 42; servers of a kind that was not loaded
  // count nowhere.
  for (const auto& entry : servers_) {
    auto kind = kinds_.find(entry.second.GameServer.KindID);
    if (kind != kinds_.end())
      kind->second.GameKind.OnlineCount += entry.second.GameServer.OnlineCount;
  }

  regionVersion_ = rows.regionVersion;
  // No region is added after this loop, which keeps the pointers gathered in offering valid: a
  // growing flat_hash_map moves its values.
  for (const tagRegion& region : rows.regions) {
    auto added = regions_.try_emplace(region.RegionID);
    if (added.second) added.first->second.info = region;
  }
  for (const tagRegionGameType& link : rows.regionTypes) {
    auto region = regions_.find(link.RegionID);
    if (region == regions_.end()) continue;
    tagGameTypeItem item{};
    item.GameType.TypeID = link.GameType.TypeID;
    item.GameType.SortID = link.GameType.SortID;
    region->second.types.try_emplace(item.GameType.TypeID, item);
  }
  // Which regions offer each kind, for the placement of the servers.
  absl::flat_hash_map<uint16_t, std::vector<HostRegion*>> offering;
  for (const tagRegionGameKind& link : rows.regionKinds) {
    auto region = regions_.find(link.RegionID);
    auto kind = kinds_.find(link.GameKind.KindID);
    if (region == regions_.end() || kind == kinds_.end()) continue;
    tagGameKindItem item{link.GameKind};
    item.GameKind.MaxVersion = kind->second.GameKind.MaxVersion;
    item.GameKind.OnlineCount = kind->second.GameKind.OnlineCount;
    std::copy(std::begin(kind->second.GameKind.KindName), std::end(kind->second.GameKind.KindName),
              item.GameKind.KindName);
    std::copy(std::begin(kind->second.GameKind.ProcessName),
              std::end(kind->second.GameKind.ProcessName), item.GameKind.ProcessName);
    // A repeated link inserts nothing and so gives offering no second pointer to the same region.
    if (region->second.kinds.try_emplace(item.GameKind.KindID, item).second) {
      offering[item.GameKind.KindID].push_back(&region->second);
    }
  }
  for (const tagRegionGameStation& link : rows.regionStations) {
    auto region = regions_.find(link.RegionID);
    auto station = stationById.find(link.GameStation.StationID);
    if (region == regions_.end() || station == stationById.end()) continue;
    tagGameStationItem item{link.GameStation};
    item.GameStation.KindID = station->second->KindID;
    item.GameStation.JoinID = station->second->JoinID;
    std::copy(std::begin(station->second->StationName), std::end(station->second->StationName),
              item.GameStation.StationName);
    // The key uses the KindID just taken from the loaded station, so it equals that station's key
    // in stations_.
    region->second.stations.try_emplace(
        Composite(item.GameStation.StationID, item.GameStation.KindID), item);
  }

  // Every registered server into every region that offers its kind, with the time of
  // its placement.
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  for (const auto& entry : servers_) {
    auto regions = offering.find(entry.second.GameServer.KindID);
    if (regions == offering.end()) continue;
    tagGameServerItem copy{};
    copy.UpdateTime = now;
    copy.GameServer = entry.second.GameServer;
    for (HostRegion* region : regions->second) region->servers.try_emplace(entry.first, copy);
  }

  lobbysVersion_ = rows.lobbysVersion;
  lobbys_.clear();
  for (const tagLobbys& lobby : rows.lobbys)
    lobbys_.try_emplace(lobby.LobbysID, tagLobbysItem{lobby});
}

size_t HostCatalogue::PlacedServers() const {
  size_t copies = 0;
  // A server placed in three regions counts three times.
  for (const auto& region : regions_) copies += region.second.servers.size();
  return copies;
}

}  // namespace bench
