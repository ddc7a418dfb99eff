/*
 * Writes a center's lists, then those of each region, as text lines and sorts the result. DumpWalk
 * handles each list the same way, while Whole or ServerWithoutTime decides which bytes of an item
 * are compared.
 */
#include "support/CatalogueDump.h"

#include <algorithm>
#include <cstdio>

#include "support/Walk.h"

namespace dbtest {
namespace {

// Gives two lowercase digits per byte, so 0x0A 0xFF becomes "0aff"; the third char of the buffer
// holds the terminator. Reading through unsigned char keeps 0xFF from being sign-extended past two
// digits.
std::string Hex(const void* bytes, size_t size) {
  std::string text;
  char byte[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<const unsigned char*>(bytes)[i]);
    text += byte;
  }
  return text;
}

// Every item of a walk, each written as prefix + its bytes in hex.
template <class Owner, class Item, class Bytes>
void DumpWalk(std::vector<std::string>& lines, const std::string& prefix, const Owner& owner,
              const Item* (Owner::*enumerate)(EnumPosition&) const, Bytes bytes) {
  for (const Item* item : WalkAll(owner, enumerate)) lines.push_back(prefix + bytes(*item));
}

// Each byte of the item counts, including those behind the end of a string.
template <class Item>
std::string Whole(const Item& item) {
  return Hex(&item, sizeof item);
}

std::string ServerWithoutTime(const tagGameServerItem& item) {
  return Hex(&item.GameServer, sizeof item.GameServer);
}

}  // namespace

std::vector<std::string> DumpCatalogue(IServerListCenter& center) {
  std::vector<std::string> lines;
  const IServerListCenter& list = center;
  DumpWalk(lines, "type ", list, &IServerListCenter::EnumGameType, Whole<tagGameTypeItem>);
  DumpWalk(lines, "kind ", list, &IServerListCenter::EnumGameKind, Whole<tagGameKindItem>);
  DumpWalk(lines, "server ", list, &IServerListCenter::EnumGameServer, ServerWithoutTime);
  DumpWalk(lines, "station ", list, &IServerListCenter::EnumGameStation, Whole<tagGameStationItem>);
  DumpWalk(lines, "lobby ", list, &IServerListCenter::EnumLobbys, Whole<tagLobbysItem>);
  lines.push_back("rooms " + std::to_string(center.GetUserBuyRoomCount()) + " overdue " +
                  std::to_string(center.GetOverdueRoomCount()));
  lines.push_back("versions " + std::to_string(*center.GetRegionVersion()) + " " +
                  std::to_string(*center.GetLobbysVersion()));
  for (CRegionInfo* region : AllRegions(center)) {
    // The region's own bytes lead each of its lines, so sorting cannot lose which region an entry
    // belongs to, and a kind offered by two regions gives two distinct lines.
    const std::string prefix = "region " + Hex(region->GetRegionInfo(), sizeof(tagRegion)) + " ";
    // The bare prefix gives a region with empty lists a line too.
    lines.push_back(prefix);
    DumpWalk(lines, prefix + "type ", *region, &CRegionInfo::EnumGameType, Whole<tagGameTypeItem>);
    DumpWalk(lines, prefix + "kind ", *region, &CRegionInfo::EnumGameKind, Whole<tagGameKindItem>);
    DumpWalk(lines, prefix + "server ", *region, &CRegionInfo::EnumGameServer, ServerWithoutTime);
    DumpWalk(lines, prefix + "station ", *region, &CRegionInfo::EnumGameStation,
             Whole<tagGameStationItem>);
    DumpWalk(lines, prefix + "room ", *region, &CRegionInfo::EnumUserBuyRoom,
             Whole<tagUserBuyRoomItem>);
  }
  // Duplicates stay, so an item listed twice still differs from one listed once.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace dbtest
