// Catalogue.h: a copy of what the list center holds, taken through its interface the
// way a host reads it to build its client lists, and the two ways the tool shows it:
// readable text with UTF-8 names, and JSON for machines.
//
// The copy holds the component's records as they are (GBK names included); the
// renderings convert names to UTF-8. Lists are in display order: types by SortID, kinds
// in their types' order and then by SortID, stations by SortID (ties always broken by
// identity, so the order never varies), servers by kind and ServerID, regions and lobby
// servers by identity.

#ifndef SERVERLIST_CATALOGUE_H
#define SERVERLIST_CATALOGUE_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "GbkText.h"
#include "IServerListCenter.h"

namespace serverlist {

// The version of the JSON that show, check and session write. Any change to a name or
// to the shape of a value makes a new version; docs/serverlist.schema.json describes it.
// Version 2 bounds check's findings and counts the rest.
constexpr int kJsonFormat = 2;

// A JSON document as text, on one line (indent -1) or indented. Bytes that are not
// UTF-8 (a file name, a mistyped session line) come out as U+FFFD instead of failing.
std::string JsonText(const nlohmann::ordered_json& document, int indent = -1);

// A name field of a record as UTF-8.
template <size_t N>
std::string Name(const char (&field)[N]) {
  return corvath::GbkToUtf8(field, N);
}

// A text as a line of text output shows it: a control character (a tab, a newline) is
// written as \t, \n or \xNN, so that every name stays on its own line.
std::string Escaped(const std::string& text);

// A name field as text output shows it.
template <size_t N>
std::string ShownName(const char (&field)[N]) {
  return Escaped(Name(field));
}

// The lists of one region, its own copies with its own sort order.
struct RegionView {
  tagRegion region{};
  std::vector<tagGameType> types;
  std::vector<tagGameKind> kinds;
  std::vector<tagGameStation> stations;
  std::vector<tagGameServerItem> servers;
  std::vector<tagUserBuyRoom> userBuyRooms;
};

struct CatalogueView {
  uint32_t regionVersion = 0;
  uint32_t lobbysVersion = 0;
  std::vector<tagGameType> types;
  std::vector<tagGameKind> kinds;
  std::vector<tagGameStation> stations;
  std::vector<tagGameServerItem> servers;
  uint32_t userBuyRoomCount = 0;  // the center lists bought rooms only by count
  uint32_t overdueRoomCount = 0;
  std::vector<tagLobbys> lobbys;
  std::vector<RegionView> regions;
};

// Reads everything the center lists; without its regions when withRegions is false.
CatalogueView TakeCatalogue(IServerListCenter& center, bool withRegions = true);

// Reads one region's own lists.
RegionView TakeRegion(CRegionInfo& region);

// The catalogue as a person reads it: a summary, then the types with their kinds (online
// totals, stations, servers), the kinds and servers that belong to nothing listed, each
// region with its own kinds and sort order and its servers, and the lobby servers.
std::string CatalogueText(const CatalogueView& catalogue);

// The same content as JSON: the format version, the source it was loaded from, the
// versions, the totals, and the lists with the records' field names in camelCase.
nlohmann::ordered_json CatalogueJson(const CatalogueView& catalogue,
                                     const nlohmann::ordered_json& source);

// One record as the JSON shows it wherever it appears, names as UTF-8.
nlohmann::ordered_json TypeJson(const tagGameType& type);
nlohmann::ordered_json KindJson(const tagGameKind& kind);
nlohmann::ordered_json StationJson(const tagGameStation& station);
nlohmann::ordered_json ServerJson(const tagGameServerItem& server);
nlohmann::ordered_json RoomJson(const tagUserBuyRoom& room);

// Every region of the center, by RegionID.
std::vector<CRegionInfo*> RegionsOf(IServerListCenter& center);

}  // namespace serverlist

#endif  // SERVERLIST_CATALOGUE_H
