// HostCatalogue.h: the load's peer that does the load's work. It is what a host would
// write to hold the catalogue itself instead of loading it through the component: after a
// plain reader (PlainReaders.h) has read the eleven result sets, with the texts converted,
// it keeps every list in an absl::flat_hash_map under the component's keys, sums the
// registered servers' online counts into their kinds, and builds every region as a region
// holds it: its own copies of its types, of its kinds (completed from the loaded kinds,
// with their online totals), of its stations (completed from the loaded stations) and of
// every registered server whose kind it offers. The same rules as the component's: the
// first row of a key wins, rows of unknown regions, kinds or stations are dropped, and
// the registered servers survive every load.

#ifndef SERVERLISTCENTER_BENCH_HOSTCATALOGUE_H
#define SERVERLISTCENTER_BENCH_HOSTCATALOGUE_H

#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "ListRecords.h"
#include "PlainReaders.h"

namespace bench {

// One region's own lists.
struct HostRegion {
  tagRegion info{};
  absl::flat_hash_map<uint16_t, tagGameTypeItem> types;
  absl::flat_hash_map<uint16_t, tagGameKindItem> kinds;
  absl::flat_hash_map<uint32_t, tagGameServerItem> servers;
  absl::flat_hash_map<uint32_t, tagGameStationItem> stations;
};

class HostCatalogue {
 public:
  // Registers a server, which stays through every load, as the center's servers do.
  void Register(const tagGameServer& server);

  // Replaces every loaded list with what rows holds and places the registered servers
  // into the regions that offer their kinds.
  void Build(const PlainCatalogue& rows);

  size_t ServerCount() const { return servers_.size(); }
  size_t RegionCount() const { return regions_.size(); }
  // The servers' copies over all regions.
  size_t PlacedServers() const;

 private:
  absl::flat_hash_map<uint32_t, tagGameServerItem> servers_;  // registered, not loaded
  absl::flat_hash_map<uint16_t, tagGameTypeItem> types_;
  absl::flat_hash_map<uint16_t, tagGameKindItem> kinds_;
  absl::flat_hash_map<uint32_t, tagGameStationItem> stations_;
  absl::flat_hash_map<uint32_t, tagUserBuyRoomItem> rooms_;
  absl::flat_hash_map<uint32_t, tagLobbysItem> lobbys_;
  absl::flat_hash_map<uint16_t, HostRegion> regions_;
  uint32_t regionVersion_ = 0;
  uint32_t lobbysVersion_ = 0;
};

}  // namespace bench

#endif  // SERVERLISTCENTER_BENCH_HOSTCATALOGUE_H
