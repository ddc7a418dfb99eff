/*
 * Turns the live state into answers: JSON documents for reads and the text of the metrics page.
 * The live map tells which servers are registered, while their records are looked up in the
 * center; functions that walk the map pass over an entry the center has no record for. A map key
 * holds the kind in its upper bits and the server in its low 16, so a walk goes by kind and then
 * by server. Nothing is locked or cached here, so calls belong on the owner thread, the only one
 * that may use the center.
 */
#include "service/Views.h"

#include "service/Metrics.h"
#include "service/Registration.h"

namespace serverlist::service {

namespace {

using Json = nlohmann::ordered_json;

// Calls visit with each listed server of the kind, by ServerID.
template <class Visit>
void EachServerOf(LiveCenter& live, uint16_t kindId, Visit visit) {
  // Kind 3 has the keys 196608 to 262143, so the walk starts at the first key not below 196608 and
  // ends when the upper bits are no longer 3. visit must not add or remove live entries, as the
  // iterator stays in use between calls.
  const auto& servers = live.Servers();
  for (auto it = servers.lower_bound(LiveCenter::LiveKey(kindId, 0));
       it != servers.end() && (it->first >> 16) == kindId; ++it) {
    const tagGameServerItem* item =
        live.Center().SearchGameServer(kindId, static_cast<uint16_t>(it->first & 0xFFFF));
    if (item != nullptr) visit(*item);
  }
}

// The kind as listed now, or the region's copy with the center's current total.
tagGameKind LiveKind(LiveCenter& live, const tagGameKind& copy) {
  // Works on a copy, so the region's stored row keeps its own count. A kind the center does not
  // list gets 0 here, where KindTotal gives null.
  tagGameKind kind = copy;
  const tagGameKindItem* listed = live.Center().SearchGameKind(copy.KindID);
  kind.OnlineCount = listed != nullptr ? listed->GameKind.OnlineCount : 0;
  return kind;
}

// Null tells a kind that is not listed from a listed one with nobody online, which gives 0.
Json KindTotal(LiveCenter& live, uint16_t kindId) {
  const tagGameKindItem* kind = live.Center().SearchGameKind(kindId);
  return kind != nullptr ? Json(kind->GameKind.OnlineCount) : Json();
}

}  // namespace

// Both keys are present either way: a record without an endpoint has null in them, so a reader
// need not test whether they exist.
Json LiveServerJson(const tagGameServerItem& server) {
  Json json = ServerJson(server);
  std::string address;
  uint16_t port = 0;
  if (EndpointOf(server.GameServer, address, port)) {
    json["address"] = address;
    json["port"] = port;
  } else {
    json["address"] = nullptr;
    json["port"] = nullptr;
  }
  return json;
}

// Gives the fields without the enclosing braces, so that a caller can place them inside an object
// of its own. They are all numbers or null, so nothing needs escaping. The server must be in the
// center's list, as its record is read straight away; the kind need not be, and its total is then
// null.
std::string OnlineFields(LiveCenter& live, uint16_t kindId, uint16_t serverId) {
  const tagGameServerItem* item = live.Center().SearchGameServer(kindId, serverId);
  const tagGameKindItem* kind = live.Center().SearchGameKind(kindId);
  std::string text;
  // The fixed text takes 69 characters; two IDs of 5 digits and three numbers of 10 bring it to
  // 109, so values of that size fit without a second allocation.
  text.reserve(112);
  text += "\"kindId\":";
  text += std::to_string(kindId);
  text += ",\"serverId\":";
  text += std::to_string(serverId);
  text += ",\"onlineCount\":";
  text += std::to_string(item->GameServer.OnlineCount);
  text += ",\"updateTime\":";
  text += std::to_string(item->UpdateTime);
  text += ",\"kindOnlineCount\":";
  text += kind != nullptr ? std::to_string(kind->GameKind.OnlineCount) : std::string("null");
  return text;
}

// Counts are added up from the servers of each region's kinds. A kind offered in two regions
// counts in both, so the regions together can show more users than StatusJson does.
Json RegionsJson(LiveCenter& live) {
  Json regions = Json::array();
  for (const auto& [id, region] : live.Regions()) {
    size_t servers = 0;
    // 64 bits wide, because a sum of several 32-bit counts can pass 4294967295.
    uint64_t online = 0;
    for (const tagGameKind& kind : region.kinds) {
      EachServerOf(live, kind.KindID, [&](const tagGameServerItem& item) {
        ++servers;
        online += item.GameServer.OnlineCount;
      });
    }
    // The JSON library makes an object of a braced list when each element is a pair that starts
    // with a string; one element of another shape would turn the whole list into an array.
    regions.push_back({{"regionId", id},
                       {"regionName", Name(region.region.RegionName)},
                       {"lobbysId", region.region.LobbysID},
                       {"testVersion", region.region.TestVersion},
                       {"kinds", region.kinds.size()},
                       {"servers", servers},
                       {"onlineCount", online}});
  }
  return {{"format", kJsonFormat},
          {"regionVersion", *live.Center().GetRegionVersion()},
          {"regions", regions}};
}

Json RegionJson(LiveCenter& live, const RegionView& region) {
  Json types = Json::array();
  // Taken by value, not by reference, because the name may be filled in below and the region's own
  // row must stay as it is.
  for (tagGameType type : region.types) {
    const tagGameTypeItem* own = live.Center().SearchGameType(type.TypeID);
    // A region's row may come without a type name; the center's name for the same TypeID then
    // stands in. If the center has no such type, the name stays empty.
    if (type.TypeName[0] == '\0' && own != nullptr) {
      std::memcpy(type.TypeName, own->GameType.TypeName, sizeof type.TypeName);
    }
    types.push_back(TypeJson(type));
  }
  Json kinds = Json::array();
  Json servers = Json::array();
  // Servers come out grouped in the order of the region's kinds, and by ServerID within a kind.
  // The kind's total is fetched anew through LiveKind, as the region's copy may hold an older one.
  for (const tagGameKind& kind : region.kinds) {
    kinds.push_back(KindJson(LiveKind(live, kind)));
    EachServerOf(live, kind.KindID,
                 [&](const tagGameServerItem& item) { servers.push_back(LiveServerJson(item)); });
  }
  Json stations = Json::array();
  for (const tagGameStation& station : region.stations) stations.push_back(StationJson(station));
  return {{"format", kJsonFormat},
          {"regionId", region.region.RegionID},
          {"regionName", Name(region.region.RegionName)},
          {"lobbysId", region.region.LobbysID},
          {"testVersion", region.region.TestVersion},
          {"types", types},
          {"kinds", kinds},
          {"stations", stations},
          {"servers", servers}};
}

// The kind is written just as it was passed in: its count is not refreshed as in RegionJson, so it
// is only as current as the caller's copy.
Json KindServersJson(LiveCenter& live, const tagGameKind& kind) {
  Json servers = Json::array();
  EachServerOf(live, kind.KindID,
               [&](const tagGameServerItem& item) { servers.push_back(LiveServerJson(item)); });
  return {{"format", kJsonFormat}, {"kind", KindJson(kind)}, {"servers", servers}};
}

Json ServersJson(LiveCenter& live) {
  Json servers = Json::array();
  // The key is taken apart to find the record: 196615 is 3 * 65536 + 7, so kind 3 and server 7.
  for (const auto& entry : live.Servers()) {
    const tagGameServerItem* item = live.Center().SearchGameServer(
        static_cast<uint16_t>(entry.first >> 16), static_cast<uint16_t>(entry.first & 0xFFFF));
    if (item != nullptr) servers.push_back(LiveServerJson(*item));
  }
  return {{"format", kJsonFormat}, {"servers", servers}};
}

Json ServerDetailJson(LiveCenter& live, uint16_t kindId, uint16_t serverId) {
  auto lease = live.Servers().find(LiveCenter::LiveKey(kindId, serverId));
  const tagGameServerItem* item = live.Center().SearchGameServer(kindId, serverId);
  // A server needs both a live entry and a record in the center; if either is absent the result is
  // a null Json, which the caller can tell from an answer. The test also has to come before
  // lease->second is read.
  if (lease == live.Servers().end() || item == nullptr) return Json();
  // The time left is held at 0 or above, so a lease already past its end does not show as
  // negative. The kind may be unlisted while its server is registered: kindListed is then false
  // and kindOnlineCount null.
  return {{"format", kJsonFormat},
          {"server", LiveServerJson(*item)},
          {"leaseSeconds", std::max(0.0, live.LeaseLeft(lease->second))},
          {"kindListed", live.Center().SearchGameKind(kindId) != nullptr},
          {"kindOnlineCount", KindTotal(live, kindId)},
          {"regions", live.RegionsOffering(kindId)}};
}

Json StatusJson(LiveCenter& live) {
  const LoadRecord& loads = live.Loads();
  // Summed over servers rather than over kinds, so users on a server whose kind is not listed are
  // counted too.
  uint64_t online = 0;
  for (const auto& entry : live.Servers()) {
    const tagGameServerItem* item = live.Center().SearchGameServer(
        static_cast<uint16_t>(entry.first >> 16), static_cast<uint16_t>(entry.first & 0xFFFF));
    if (item != nullptr) online += item->GameServer.OnlineCount;
  }
  // Decided by the number of failures, not by how the latest load went: a past failure stays
  // visible next to a later success, and the two times tell which came last.
  Json failure = loads.failures == 0
                     ? Json()
                     : Json{{"time", loads.lastFailureTime}, {"reason", loads.lastFailure}};
  return {{"format", kJsonFormat},
          {"run", live.Run()},
          {"startTime", live.StartTime()},
          {"source", live.Source().SourceJson()},
          {"versions",
           {{"region", *live.Center().GetRegionVersion()},
            {"lobbys", *live.Center().GetLobbysVersion()}}},
          {"loads", loads.loads},
          {"loadFailures", loads.failures},
          {"lastLoad", {{"time", loads.lastLoadTime}, {"seconds", loads.lastLoadSeconds}}},
          {"lastFailure", failure},
          {"leaseSeconds", live.LeaseTime().count()},
          {"leasesExpired", live.LeasesExpired()},
          {"servers", live.Servers().size()},
          {"onlineCount", online},
          {"lastEvent", live.Events().LastNumber()}};
}

Json SnapshotJson(LiveCenter& live) {
  // The kinds are taken from the center and not from the regions, so each region below needs to
  // give only the IDs of its kinds.
  CatalogueView catalogue = TakeCatalogue(live.Center(), false);
  Json types = Json::array();
  for (const tagGameType& type : catalogue.types) types.push_back(TypeJson(type));
  Json kinds = Json::array();
  for (const tagGameKind& kind : catalogue.kinds) kinds.push_back(KindJson(kind));
  Json regions = Json::array();
  for (const auto& [id, region] : live.Regions()) {
    Json kindIds = Json::array();
    for (const tagGameKind& kind : region.kinds) kindIds.push_back(kind.KindID);
    regions.push_back(
        {{"regionId", id}, {"regionName", Name(region.region.RegionName)}, {"kindIds", kindIds}});
  }
  // The time points are written once, beside the series, and not repeated for each kind.
  const LiveCenter::History& history = live.Totals();
  Json series = Json::array();
  for (const auto& [id, totals] : history.kinds) {
    series.push_back({{"kindId", id}, {"totals", Json(totals)}});
  }
  // ServersJson returns a whole document; only its array is used, so its format field is not
  // repeated. The embedded status does keep its own.
  return {{"format", kJsonFormat},
          {"status", StatusJson(live)},
          {"types", types},
          {"kinds", kinds},
          {"regions", regions},
          {"servers", ServersJson(live)["servers"]},
          {"history", {{"times", Json(history.times)}, {"kinds", series}}}};
}

// Appends to out, leaving what is already there. The per-kind figures come from two sources: user
// totals from the center's list of kinds, server counts from the live map. A server of an unlisted
// kind therefore shows in serverlist_kind_servers and serverlist_online_users but has no line in
// serverlist_kind_online_users.
void WriteMetrics(LiveCenter& live, std::string& out) {
  IServerListCenter& center = live.Center();
  std::map<uint16_t, std::pair<uint64_t, uint64_t>> perKind;  // servers, users
  for (const auto& entry : live.Servers()) {
    const tagGameServerItem* item = center.SearchGameServer(
        static_cast<uint16_t>(entry.first >> 16), static_cast<uint16_t>(entry.first & 0xFFFF));
    if (item == nullptr) continue;
    // The first server of a kind creates its entry with both figures at 0.
    auto& figures = perKind[item->GameServer.KindID];
    ++figures.first;
    figures.second += item->GameServer.OnlineCount;
  }
  std::string online, servers;
  // The space after the closing brace separates the labels from the value the callers append. A
  // kind that is not listed gets an empty name, but its kind_id still tells it apart.
  auto labels = [&center](uint16_t kindId) {
    const tagGameKindItem* kind = center.SearchGameKind(kindId);
    return "{kind_id=\"" + std::to_string(kindId) + "\",kind_name=" +
           LabelValue(kind != nullptr ? Name(kind->GameKind.KindName) : std::string()) + "} ";
  };
  std::map<uint16_t, uint32_t> listed;  // the catalogue's kinds, by KindID
  EnumPosition cursor = nullptr;
  // The call moves the cursor on, and a null cursor means the start of the list. When it is null
  // again after a call, that kind was the last; without the break the next call would begin anew
  // and the loop would not end.
  while (const tagGameKindItem* kind = center.EnumGameKind(cursor)) {
    listed[kind->GameKind.KindID] = kind->GameKind.OnlineCount;
    perKind[kind->GameKind.KindID];  // a listed kind without servers has 0
    if (cursor == nullptr) break;
  }
  for (const auto& [kindId, count] : listed) {
    online += "serverlist_kind_online_users" + labels(kindId) + std::to_string(count) + "\n";
  }
  uint64_t totalUsers = 0;
  for (const auto& [kindId, figures] : perKind) {
    servers += "serverlist_kind_servers" + labels(kindId) + std::to_string(figures.first) + "\n";
    totalUsers += figures.second;
  }
  // The Prometheus text format wants the samples of a family together below its header, so the
  // lines were gathered in strings first and each block now follows its own header.
  MetricFamily(out, "serverlist_kind_online_users", "gauge",
               "Users online in a kind of the catalogue: the total of its servers.");
  out += online;
  MetricFamily(out, "serverlist_kind_servers", "gauge", "Registered servers of a kind.");
  out += servers;
  MetricFamily(out, "serverlist_online_users", "gauge", "Users online on all registered servers.");
  out += "serverlist_online_users " + std::to_string(totalUsers) + "\n";
  MetricFamily(out, "serverlist_servers", "gauge", "Registered servers.");
  out += "serverlist_servers " + std::to_string(live.Servers().size()) + "\n";

  const LoadRecord& loads = live.Loads();
  MetricFamily(out, "serverlist_catalogue_loads_total", "counter",
               "Catalogue loads that succeeded, the first one included.");
  out += "serverlist_catalogue_loads_total " + std::to_string(loads.loads) + "\n";
  MetricFamily(out, "serverlist_catalogue_load_failures_total", "counter",
               "Reloads that failed (the catalogue loaded before kept serving).");
  out += "serverlist_catalogue_load_failures_total " + std::to_string(loads.failures) + "\n";
  MetricFamily(out, "serverlist_catalogue_last_load_timestamp_seconds", "gauge",
               "When the catalogue now serving was loaded, in seconds since 1970.");
  out +=
      "serverlist_catalogue_last_load_timestamp_seconds " + MetricNumber(loads.lastLoadTime) + "\n";
  MetricFamily(out, "serverlist_catalogue_last_load_duration_seconds", "gauge",
               "How long the load of the catalogue now serving took.");
  out += "serverlist_catalogue_last_load_duration_seconds " + MetricNumber(loads.lastLoadSeconds) +
         "\n";
  MetricFamily(out, "serverlist_catalogue_region_version", "gauge",
               "The region version of the catalogue now serving.");
  out += "serverlist_catalogue_region_version " + std::to_string(*center.GetRegionVersion()) + "\n";
  MetricFamily(out, "serverlist_catalogue_lobbys_version", "gauge",
               "The lobby version of the catalogue now serving.");
  out += "serverlist_catalogue_lobbys_version " + std::to_string(*center.GetLobbysVersion()) + "\n";
  MetricFamily(out, "serverlist_leases_expired_total", "counter",
               "Servers removed because their lease lapsed.");
  out += "serverlist_leases_expired_total " + std::to_string(live.LeasesExpired()) + "\n";
  MetricFamily(out, "serverlist_events_total", "counter", "Events sent to the event streams.");
  // The number of the last event serves as the count of events, so no separate counter has to be
  // kept in step with the log.
  out += "serverlist_events_total " + std::to_string(live.Events().LastNumber()) + "\n";
  MetricFamily(out, "serverlist_start_time_seconds", "gauge",
               "When the service started, in seconds since 1970.");
  out += "serverlist_start_time_seconds " + MetricNumber(live.StartTime()) + "\n";
}

}  // namespace serverlist::service
