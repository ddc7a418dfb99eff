// Walk.h: every item of a list, walked from a null cursor as a host walks it.

#ifndef SERVERLISTCENTER_TESTS_WALK_H
#define SERVERLISTCENTER_TESTS_WALK_H

#include <vector>

#include "IServerListCenter.h"

// Every item of a list walked from a null cursor, in walk order: owner is a center or a
// region, enumerate one of its Enum operations.
template <class Owner, class Item>
std::vector<const Item*> WalkAll(const Owner& owner,
                                 const Item* (Owner::*enumerate)(EnumPosition&) const) {
  std::vector<const Item*> items;
  EnumPosition cursor = nullptr;
  do {
    const Item* item = (owner.*enumerate)(cursor);
    if (item == nullptr) break;
    items.push_back(item);
  } while (cursor != nullptr);
  return items;
}

// Every region of a center, in walk order.
inline std::vector<CRegionInfo*> AllRegions(IServerListCenter& center) {
  std::vector<CRegionInfo*> regions;
  EnumPosition cursor = nullptr;
  do {
    CRegionInfo* region = center.EnumRegion(cursor);
    if (region == nullptr) break;
    regions.push_back(region);
  } while (cursor != nullptr);
  return regions;
}

#endif  // SERVERLISTCENTER_TESTS_WALK_H
