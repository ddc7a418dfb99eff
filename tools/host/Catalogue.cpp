/*
 * Copies the lists of a list center and of its regions into plain vectors, then renders that copy
 * as readable text or as JSON. TakeCatalogue and TakeRegion read through Walk, which runs a cursor
 * over one list, and through TakeLists, which also sorts the four lists that a center and a region
 * have in common. CatalogueText and CatalogueJson work on the copy alone and keep the order they
 * find, so sorting is done once, while reading. The text is drawn by DrawTree, first for the
 * center and then for each region, from a Tree that refers to the copied lists.
 */
#include "host/Catalogue.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

namespace serverlist {

std::string JsonText(const nlohmann::ordered_json& document, int indent) {
  return document.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Works byte by byte, which is enough for UTF-8: the bytes of a multi-byte character are all 0x80
// or above, so none of them is mistaken for a control character. A backslash already in the text
// is copied unchanged, so the result is for display and cannot be parsed back unambiguously.
std::string Escaped(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a byte such as 0xE4 is negative and would pass the test for less than
    // 0x20; the unsigned copy keeps such bytes out of the hex branch.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      // High half first, then low: 0x1B gives 1 and 11, written as \x1B.
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {

// Every item of one list, walked from a fresh cursor, each projected to what is kept.
template <class Enumerate, class Project>
auto Walk(Enumerate enumerate, Project project) {
  using Item = std::decay_t<decltype(project(*enumerate(std::declval<EnumPosition&>())))>;
  // Item is whatever the projection returns, with const and reference stripped, so the vector
  // holds values of its own. Only where the projection returns a pointer, as in RegionsOf, does
  // the result still refer to the center's objects.
  std::vector<Item> items;
  // A null cursor means both "start" and "finished", so the test has to come after the call; a
  // while loop would never enter. An empty list ends at the null item, and a list of one item ends
  // when the first call leaves the cursor null.
  EnumPosition cursor = nullptr;
  do {
    auto* item = enumerate(cursor);
    if (item == nullptr) break;
    items.push_back(project(*item));
  } while (cursor != nullptr);
  return items;
}

// A template because the center and a region have no common base here, only enumeration operations
// of the same names. The four vectors are replaced, not appended to.
template <class Owner>
void TakeLists(Owner& owner, std::vector<tagGameType>& types, std::vector<tagGameKind>& kinds,
               std::vector<tagGameStation>& stations, std::vector<tagGameServerItem>& servers) {
  types = Walk([&](EnumPosition& p) { return owner.EnumGameType(p); },
               [](const tagGameTypeItem& i) { return i.GameType; });
  kinds = Walk([&](EnumPosition& p) { return owner.EnumGameKind(p); },
               [](const tagGameKindItem& i) { return i.GameKind; });
  stations = Walk([&](EnumPosition& p) { return owner.EnumGameStation(p); },
                  [](const tagGameStationItem& i) { return i.GameStation; });
  // Servers keep the whole item, unlike the other three lists, because ServerJson also needs the
  // UpdateTime that lies beside the GameServer record.
  servers = Walk([&](EnumPosition& p) { return owner.EnumGameServer(p); },
                 [](const tagGameServerItem& i) { return i; });
  // Types must be sorted before the kinds, since typeRank below reads a type's position in this
  // vector.
  std::sort(types.begin(), types.end(), [](const tagGameType& a, const tagGameType& b) {
    return std::tie(a.SortID, a.TypeID) < std::tie(b.SortID, b.TypeID);
  });
  // Kinds in the order of their types, then by their own SortID; kinds of no listed
  // type last.
  auto typeRank = [&types](uint16_t typeId) {
    auto found = std::find_if(types.begin(), types.end(),
                              [typeId](const tagGameType& t) { return t.TypeID == typeId; });
    // When nothing matches, found is the end, so the rank is the number of types. With types
    // sorted as 5, 3, a kind of type 5 ranks 0, one of type 3 ranks 1 and one of an unlisted type
    // 9 ranks 2, after all the others.
    return static_cast<size_t>(found - types.begin());
  };
  std::sort(kinds.begin(), kinds.end(), [&](const tagGameKind& a, const tagGameKind& b) {
    // make_tuple rather than tie, because typeRank returns a temporary, which tie cannot bind to.
    return std::make_tuple(typeRank(a.TypeID), a.SortID, a.KindID) <
           std::make_tuple(typeRank(b.TypeID), b.SortID, b.KindID);
  });
  std::sort(stations.begin(), stations.end(), [](const tagGameStation& a, const tagGameStation& b) {
    return std::tie(a.SortID, a.KindID, a.StationID) < std::tie(b.SortID, b.KindID, b.StationID);
  });
  std::sort(servers.begin(), servers.end(),
            [](const tagGameServerItem& a, const tagGameServerItem& b) {
              return std::tie(a.GameServer.KindID, a.GameServer.ServerID) <
                     std::tie(b.GameServer.KindID, b.GameServer.ServerID);
            });
}

// The type, kind, station and server lists of the center or of one region, drawn as a
// tree: types, their kinds, each kind's stations and servers, then whatever hangs on
// nothing listed.
struct Tree {
  // The lists are held by reference, so a Tree must not outlive the view it was made from. It is
  // filled by position in CatalogueText, so the order of these members matters there.
  const std::vector<tagGameType>& types;
  const std::vector<tagGameKind>& kinds;
  const std::vector<tagGameStation>& stations;
  const std::vector<tagGameServerItem>& servers;
  // Supplied by the caller because a region may have to look up a type's name in the center's
  // list.
  std::function<std::string(const tagGameType&)> typeName;
  bool live;  // the center's own lists, whose online totals are kept current
};

bool HasType(const Tree& tree, uint16_t typeId) {
  return std::any_of(tree.types.begin(), tree.types.end(),
                     [&](const tagGameType& t) { return t.TypeID == typeId; });
}

bool HasKind(const Tree& tree, uint16_t kindId) {
  return std::any_of(tree.kinds.begin(), tree.kinds.end(),
                     [&](const tagGameKind& k) { return k.KindID == kindId; });
}

// withKind is set only for servers listed outside a kind's block, where no line above tells which
// kind they belong to.
void ServerLine(std::ostream& out, const Tree& tree, const std::string& indent,
                const tagGameServer& server, bool withKind) {
  out << indent << "server " << server.ServerID;
  if (withKind) out << " of kind " << server.KindID;
  out << " " << ShownName(server.ServerName);
  if (tree.live) {
    out << ": " << server.OnlineCount << " online, station " << server.StationID << "\n";
  } else {
    out << " (station " << server.StationID << ")\n";
  }
}

void StationLine(std::ostream& out, const std::string& indent, const tagGameStation& station,
                 bool withKind) {
  out << indent << "station " << station.StationID;
  if (withKind) out << " of kind " << station.KindID;
  out << " " << ShownName(station.StationName) << " (sort " << station.SortID << ", join "
      << station.JoinID << ")\n";
}

void KindBlock(std::ostream& out, const Tree& tree, const std::string& indent,
               const tagGameKind& kind) {
  // Counted by KindID over the whole server list, by the same test that picks the server lines
  // below, so the number agrees with the lines drawn.
  size_t serverCount = static_cast<size_t>(std::count_if(
      tree.servers.begin(), tree.servers.end(),
      [&](const tagGameServerItem& s) { return s.GameServer.KindID == kind.KindID; }));
  out << indent << "kind " << kind.KindID << " " << ShownName(kind.KindName) << " (sort "
      << kind.SortID << ")";
  if (tree.live) {
    out << ": " << kind.OnlineCount << " online on " << serverCount
        << (serverCount == 1 ? " server" : " servers") << "; process "
        << ShownName(kind.ProcessName) << ", max version " << kind.MaxVersion;
  }
  out << "\n";
  // Filtering the sorted lists keeps their order, so stations and servers appear under the kind as
  // TakeLists arranged them.
  for (const tagGameStation& station : tree.stations) {
    if (station.KindID == kind.KindID) StationLine(out, indent + "  ", station, false);
  }
  for (const tagGameServerItem& server : tree.servers) {
    if (server.GameServer.KindID == kind.KindID) {
      ServerLine(out, tree, indent + "  ", server.GameServer, false);
    }
  }
}

// Goes over the lists once for the types and once for each group of leftovers, so that a record
// whose parent is missing is still shown.
void DrawTree(std::ostream& out, const Tree& tree, const std::string& indent) {
  for (const tagGameType& type : tree.types) {
    out << indent << "type " << type.TypeID << " " << tree.typeName(type) << " (sort "
        << type.SortID << ")\n";
    for (const tagGameKind& kind : tree.kinds) {
      if (kind.TypeID == type.TypeID) KindBlock(out, tree, indent + "  ", kind);
    }
  }
  // The heading is written just before the first leftover, so a group without any prints nothing
  // at all.
  bool heading = false;
  for (const tagGameKind& kind : tree.kinds) {
    if (HasType(tree, kind.TypeID)) continue;
    if (!heading) out << indent << "kinds of no listed type:\n";
    heading = true;
    // This block also draws the kind's stations and servers. The two groups below therefore ask
    // HasKind only, and do not list them again although the kind's type is missing.
    KindBlock(out, tree, indent + "  ", kind);
  }
  // Reset for each group; otherwise a heading printed above would suppress the next one.
  heading = false;
  for (const tagGameStation& station : tree.stations) {
    if (HasKind(tree, station.KindID)) continue;
    if (!heading) out << indent << "stations of no listed kind:\n";
    heading = true;
    StationLine(out, indent + "  ", station, true);
  }
  heading = false;
  for (const tagGameServerItem& server : tree.servers) {
    if (HasKind(tree, server.GameServer.KindID)) continue;
    if (!heading) out << indent << "servers of no listed kind:\n";
    heading = true;
    ServerLine(out, tree, indent + "  ", server.GameServer, true);
  }
}

const char* Plural(size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

template <class Record, class ToJson>
nlohmann::ordered_json ListJson(const std::vector<Record>& records, ToJson toJson) {
  // Made an array explicitly, because a default JSON value is null and an empty list would then be
  // written as null instead of [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Record& record : records) list.push_back(toJson(record));
  return list;
}

}  // namespace

nlohmann::ordered_json TypeJson(const tagGameType& t) {
  // The library reads a braced list as an object when every element is a pair that starts with a
  // string. The ordered variant keeps the members in the order written here.
  return {{"typeId", t.TypeID}, {"sortId", t.SortID}, {"typeName", Name(t.TypeName)}};
}

// onlineCount is written for a region's kinds too, as the record holds it, whereas the text shows
// it only for the center's own lists.
nlohmann::ordered_json KindJson(const tagGameKind& k) {
  return {{"kindId", k.KindID},
          {"typeId", k.TypeID},
          {"sortId", k.SortID},
          {"onlineCount", k.OnlineCount},
          {"maxVersion", k.MaxVersion},
          {"kindName", Name(k.KindName)},
          {"processName", Name(k.ProcessName)}};
}

nlohmann::ordered_json StationJson(const tagGameStation& s) {
  return {{"stationId", s.StationID},
          {"kindId", s.KindID},
          {"sortId", s.SortID},
          {"joinId", s.JoinID},
          {"stationName", Name(s.StationName)}};
}

nlohmann::ordered_json ServerJson(const tagGameServerItem& i) {
  const tagGameServer& s = i.GameServer;
  return {{"kindId", s.KindID},
          {"serverId", s.ServerID},
          {"stationId", s.StationID},
          {"onlineCount", s.OnlineCount},
          {"serverName", Name(s.ServerName)},
          {"updateTime", i.UpdateTime}};
}

nlohmann::ordered_json RoomJson(const tagUserBuyRoom& r) {
  return {{"kindId", r.KindID},
          {"roomId", r.RoomID},
          {"userId", r.UserID},
          {"overdue", r.Overdue},
          {"accounts", Name(r.Accounts)}};
}

// With withRegions false, regions stays empty, and both renderings then show no regions, just as
// for a center that has none.
CatalogueView TakeCatalogue(IServerListCenter& center, bool withRegions) {
  CatalogueView view;
  // The version is copied out through the pointer, so the view does not follow later changes in
  // the center.
  view.regionVersion = *center.GetRegionVersion();
  view.lobbysVersion = *center.GetLobbysVersion();
  TakeLists(center, view.types, view.kinds, view.stations, view.servers);
  view.userBuyRoomCount = center.GetUserBuyRoomCount();
  view.overdueRoomCount = center.GetOverdueRoomCount();
  view.lobbys = Walk([&](EnumPosition& p) { return center.EnumLobbys(p); },
                     [](const tagLobbysItem& i) { return i.Lobbys; });
  std::sort(view.lobbys.begin(), view.lobbys.end(),
            [](const tagLobbys& a, const tagLobbys& b) { return a.LobbysID < b.LobbysID; });
  if (!withRegions) return view;
  for (CRegionInfo* region : RegionsOf(center)) view.regions.push_back(TakeRegion(*region));
  return view;
}

RegionView TakeRegion(CRegionInfo& region) {
  RegionView view;
  view.region = *region.GetRegionInfo();
  TakeLists(region, view.types, view.kinds, view.stations, view.servers);
  // Bought rooms are not sorted; they stay in the order in which the region enumerates them.
  view.userBuyRooms = Walk([&](EnumPosition& p) { return region.EnumUserBuyRoom(p); },
                           [](const tagUserBuyRoomItem& i) { return i.UserBuyRoom; });
  return view;
}

// The pointers lead to the region objects that the center enumerates, not to copies, so they must
// not be used after those objects are gone.
std::vector<CRegionInfo*> RegionsOf(IServerListCenter& center) {
  std::vector<CRegionInfo*> regions = Walk([&](EnumPosition& p) { return center.EnumRegion(p); },
                                           [](CRegionInfo& r) { return &r; });
  std::sort(regions.begin(), regions.end(), [](CRegionInfo* a, CRegionInfo* b) {
    return a->GetRegionInfo()->RegionID < b->GetRegionInfo()->RegionID;
  });
  return regions;
}

// The online total is the sum over the center's kinds; regions hold their own copies and are left
// out, so no user is counted twice.
std::string CatalogueText(const CatalogueView& c) {
  std::ostringstream out;
  uint64_t online = 0;
  for (const tagGameKind& kind : c.kinds) online += kind.OnlineCount;
  // Each word carries its own separator, so number and punctuation are chosen together: one type
  // and no kinds give "1 type, 0 kinds, ".
  out << "Catalogue: " << c.types.size() << Plural(c.types.size(), " type, ", " types, ")
      << c.kinds.size() << Plural(c.kinds.size(), " kind, ", " kinds, ") << c.stations.size()
      << Plural(c.stations.size(), " station, ", " stations, ") << c.servers.size()
      << Plural(c.servers.size(), " server, ", " servers, ") << c.regions.size()
      << Plural(c.regions.size(), " region, ", " regions, ") << c.userBuyRoomCount
      << Plural(c.userBuyRoomCount, " bought room (", " bought rooms (") << c.overdueRoomCount
      << " overdue), " << c.lobbys.size()
      << Plural(c.lobbys.size(), " lobby server\n", " lobby servers\n");
  out << "Versions: region " << c.regionVersion << ", lobby " << c.lobbysVersion << "\n";
  out << "Online: " << online << " users in the listed kinds\n";

  out << "\nGame types and kinds, by SortID:\n";
  Tree global{c.types,
              c.kinds,
              c.stations,
              c.servers,
              [](const tagGameType& t) { return ShownName(t.TypeName); },
              true};
  // All four lists are tested, because DrawTree still prints stations or servers when there are no
  // types or kinds.
  if (c.types.empty() && c.kinds.empty() && c.stations.empty() && c.servers.empty()) {
    out << "  (none)\n";
  }
  DrawTree(out, global, "  ");

  out << "\nRegions, each with its own kinds and sort order:\n";
  if (c.regions.empty()) out << "  (none)\n";
  for (const RegionView& r : c.regions) {
    // TestVersion is widened to unsigned because a stream prints a character-sized integer as a
    // character, not as a number.
    out << "  region " << r.region.RegionID << " " << ShownName(r.region.RegionName) << " (lobby "
        << r.region.LobbysID << ", test version " << unsigned{r.region.TestVersion}
        << "): " << r.kinds.size() << Plural(r.kinds.size(), " kind, ", " kinds, ")
        << r.servers.size() << Plural(r.servers.size(), " server, ", " servers, ")
        << r.userBuyRooms.size()
        << Plural(r.userBuyRooms.size(), " bought room\n", " bought rooms\n");
    // A region's type rows carry no name of their own: show the center's.
    Tree regional{r.types,
                  r.kinds,
                  r.stations,
                  r.servers,
                  [&c](const tagGameType& t) {
                    // The region's own name wins if it has one; otherwise the first center type
                    // with the same TypeID supplies it. A region row for type 3 without a name
                    // thus shows the center's name for type 3.
                    if (t.TypeName[0] != '\0') return ShownName(t.TypeName);
                    for (const tagGameType& own : c.types) {
                      if (own.TypeID == t.TypeID) return ShownName(own.TypeName);
                    }
                    // An explicit std::string, since all returns of a lambda with a deduced type
                    // must agree.
                    return std::string("(no name)");
                  },
                  false};
    DrawTree(out, regional, "    ");
  }

  out << "\nLobby servers:\n";
  if (c.lobbys.empty()) out << "  (none)\n";
  for (const tagLobbys& lobby : c.lobbys) {
    out << "  lobby " << lobby.LobbysID << " " << ShownName(lobby.Name) << " at "
        << ShownName(lobby.Addr) << ":" << lobby.Port << " (test version "
        << unsigned{lobby.TestVersion} << ")\n";
  }
  return out.str();
}

nlohmann::ordered_json CatalogueJson(const CatalogueView& c, const nlohmann::ordered_json& source) {
  nlohmann::ordered_json regions = nlohmann::ordered_json::array();
  for (const RegionView& r : c.regions) {
    // Because regions is already an array, the braced list is appended as one object.
    regions.push_back({{"regionId", r.region.RegionID},
                       {"regionName", Name(r.region.RegionName)},
                       {"lobbysId", r.region.LobbysID},
                       {"testVersion", r.region.TestVersion},
                       {"types", ListJson(r.types, TypeJson)},
                       {"kinds", ListJson(r.kinds, KindJson)},
                       {"stations", ListJson(r.stations, StationJson)},
                       {"servers", ListJson(r.servers, ServerJson)},
                       {"userBuyRooms", ListJson(r.userBuyRooms, RoomJson)}});
  }
  nlohmann::ordered_json lobbys = nlohmann::ordered_json::array();
  for (const tagLobbys& l : c.lobbys) {
    lobbys.push_back({{"lobbysId", l.LobbysID},
                      {"name", Name(l.Name)},
                      {"addr", Name(l.Addr)},
                      {"port", l.Port},
                      {"testVersion", l.TestVersion}});
  }
  uint64_t online = 0;
  for (const tagGameKind& kind : c.kinds) online += kind.OnlineCount;
  // The userBuyRooms and overdueRooms totals are the center's own counts, not sums over the
  // regions' lists, so they stay filled when the regions were not read.
  return {{"format", kJsonFormat},
          {"source", source},
          {"versions", {{"region", c.regionVersion}, {"lobbys", c.lobbysVersion}}},
          {"totals",
           {{"types", c.types.size()},
            {"kinds", c.kinds.size()},
            {"stations", c.stations.size()},
            {"servers", c.servers.size()},
            {"regions", c.regions.size()},
            {"userBuyRooms", c.userBuyRoomCount},
            {"overdueRooms", c.overdueRoomCount},
            {"lobbys", c.lobbys.size()},
            {"online", online}}},
          {"types", ListJson(c.types, TypeJson)},
          {"kinds", ListJson(c.kinds, KindJson)},
          {"stations", ListJson(c.stations, StationJson)},
          {"servers", ListJson(c.servers, ServerJson)},
          {"regions", regions},
          {"lobbys", lobbys}};
}

}  // namespace serverlist
