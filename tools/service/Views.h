// Views.h: the live answers of the API as JSON, built on the owner thread from the list
// center and the service's live state. Records take the tool's JSON shapes
// (host/Catalogue.h: TypeJson, KindJson, ...), so that a thing looks the same in
// GET /v1/catalogue, in the other answers and in `serverlist show --json`.
//
// What is live: a region's lists as the component holds them are a snapshot of its last
// placement (a removed server stays in them, an online count stays as it was then). The
// answers here show what is listed now: the servers the center lists, with their current
// records and counts, and each kind's current online total; a region's types, kinds and
// stations come from its own lists, in its own order (a region's type rows carry no
// name of their own: the center's name is shown).

#ifndef SERVERLIST_SERVICE_VIEWS_H
#define SERVERLIST_SERVICE_VIEWS_H

#include <nlohmann/json.hpp>

#include <string>

#include "service/LiveCenter.h"

namespace serverlist::service {

// A listed server: the catalogue's server shape, then address and port (null when the
// record holds no endpoint).
nlohmann::ordered_json LiveServerJson(const tagGameServerItem& server);

// GET /v1/regions: every region with the number of its kinds, its live servers and
// their online total.
nlohmann::ordered_json RegionsJson(LiveCenter& live);

// GET /v1/regions/{id}: the region's types, kinds, stations and live servers, in the
// region's order (servers by the order of their kinds, then by ServerID).
nlohmann::ordered_json RegionJson(LiveCenter& live, const RegionView& region);

// GET /v1/kinds/{id}/servers: the kind with its live total, and its servers by ServerID.
nlohmann::ordered_json KindServersJson(LiveCenter& live, const tagGameKind& kind);

// GET /v1/servers: every listed server, by KindID and ServerID.
nlohmann::ordered_json ServersJson(LiveCenter& live);

// GET /v1/servers/{kind}/{server} and the answers to writes: the live server, its
// lease, its kind's total and the regions that list it. Null when it is not listed.
nlohmann::ordered_json ServerDetailJson(LiveCenter& live, uint16_t kindId, uint16_t serverId);

// The fields of a server's online count, for the "online" event and the answer to
// PUT .../online, written without a JSON tree since they are the busiest answer:
// "kindId":K,"serverId":S,"onlineCount":N,"updateTime":T,"kindOnlineCount":M (null when
// the kind is not listed). REQUIRES: the server is listed.
std::string OnlineFields(LiveCenter& live, uint16_t kindId, uint16_t serverId);

// GET /v1/status: the service and its last loads.
nlohmann::ordered_json StatusJson(LiveCenter& live);

// What a page needs to show everything, sent as the event stream's "snapshot" (and
// "reloaded") event: the status, the types, the kinds with their totals, the regions with
// the kinds they offer in their order, every live server, and the recent totals.
nlohmann::ordered_json SnapshotJson(LiveCenter& live);

// The metric families of the catalogue and the live state.
void WriteMetrics(LiveCenter& live, std::string& out);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_VIEWS_H
