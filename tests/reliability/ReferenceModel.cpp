/*
 * Carries out the catalogue's inserts, deletes, resets and online counts on lists whose items are
 * addressed by id. Record inserts, except a region's own, funnel through InsertCopy, which takes
 * an item, fills it and logs the choice in written for the harness to compare. A new server runs
 * through a fixed chain: store, trace, recount its kind, then copy into the regions that offer
 * that kind. Deletes and resets only move ids into spares, so old contents stay in items and code
 * that counts or searches must go through listed.
 */
#include "reliability/ReferenceModel.h"

#include <cstdio>
#include <cstring>

namespace model {

namespace {

// The Fill overloads let InsertCopy serve the different item types. They copy the record byte for
// byte, so whatever follows a NUL in a text field is carried over too.
void Fill(tagGameTypeItem& item, const tagGameType& r) {
  std::memcpy(&item.GameType, &r, sizeof r);
}
void Fill(tagGameKindItem& item, const tagGameKind& r) {
  std::memcpy(&item.GameKind, &r, sizeof r);
}
void Fill(tagGameStationItem& item, const tagGameStation& r) {
  std::memcpy(&item.GameStation, &r, sizeof r);
}
void Fill(tagUserBuyRoomItem& item, const tagUserBuyRoom& r) {
  std::memcpy(&item.UserBuyRoom, &r, sizeof r);
}
void Fill(tagLobbysItem& item, const tagLobbys& r) { std::memcpy(&item.Lobbys, &r, sizeof r); }
// The time stamp cannot be foretold: it stays 0 here until the harness has checked the
// component's stamp against the clock and copied it in.
void Fill(tagGameServerItem& item, const tagGameServer& r) {
  // A reused spare still carries the stamp of its former entry, because Remove clears nothing.
  item.UpdateTime = 0;
  std::memcpy(&item.GameServer, &r, sizeof r);
}

constexpr uint32_t kRegistrationLevel = 3;

}  // namespace

const char* ListName(ListId list) {
  switch (list) {
    case ListId::kTypes: return "types";
    case ListId::kKinds: return "kinds";
    case ListId::kServers: return "servers";
    case ListId::kStations: return "stations";
    case ListId::kRooms: return "rooms";
    case ListId::kRegions: return "regions";
    case ListId::kLobbys: return "lobbys";
  }
  // Reached only by a value outside the enumerators. With no default case above, a compiler can
  // warn when a new ListId has no name.
  return "?";
}

std::string RegistrationLine(const tagGameServer& server) {
  // The name is the text up to its NUL; a host that leaves no NUL in the field gets the
  // whole field, never the bytes after it.
  std::string name(server.ServerName, strnlen(server.ServerName, sizeof server.ServerName));
  char line[256] = {};
  // The brackets, colons and closing words are GB2312 bytes written as escapes, so the encoding of
  // the source cannot alter them. snprintf cuts the line at 255 characters plus the NUL, and the
  // casts match %ld whatever the width of the ids.
  std::snprintf(line, sizeof line,
                "\xA1\xBE"  // 【
                "%s  KindID"
                "\xA3\xBA"  // ：
                "%ld StationID"
                "\xA3\xBA"  // ：
                "%ld  ServerID"
                "\xA3\xBA"  // ：
                "%ld"
                "\xA1\xBF"                           // 】
                "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6",  // 注册成功
                name.c_str(), static_cast<long>(server.KindID), static_cast<long>(server.StationID),
                static_cast<long>(server.ServerID));
  return line;
}

// Only the center's own server list gets the fault; the servers of a region still reuse the last
// spare. With spares 4 and 7, the faulty list takes 4 where a correct one takes 7.
Center::Center(Fault fault) : fault_(fault) {
  servers.reuseOldest = fault == Fault::kReuseOldestServer;
}

// Null is turned away before KeyOf reads the record, and a listed key before anything is written,
// so the first entry under a key wins and a duplicate never updates it.
template <class Key, class Item, class Record>
bool Center::InsertCopy(List<Key, Item>& list, size_t owner, ListId id, const Record* record) {
  if (record == nullptr) {
    ++tally.nullRecords;
    return false;
  }
  bool made = false;
  const Key key = KeyOf(*record);
  size_t item = list.Take(key, made);
  if (item == kNoItem) {
    ++tally.refusedDuplicates;
    return false;
  }
  ++(made ? tally.madeItems : tally.reusedItems);
  // The item is reached by index after Take, since making an item may reallocate the vector.
  Fill(list.items[item], *record);
  written.push_back(Written{owner, id, key, item, made});
  return true;
}

// A refused host also drops the sink held before: after host 5 is accepted, host 6 without the
// grant leaves sink at 0.
bool Center::SetTraceSink(int host, bool grantsTrace) {
  sink = host != 0 && grantsTrace ? host : 0;
  return sink != 0;
}

// Passing kNoItem as owner marks the entry in written as one of the center's own lists, here and
// in the inserts below.
bool Center::InsertGameType(const tagGameType* record) {
  return InsertCopy(types, kNoItem, ListId::kTypes, record);
}
bool Center::InsertGameKind(const tagGameKind* record) {
  return InsertCopy(kinds, kNoItem, ListId::kKinds, record);
}
bool Center::InsertGameStation(const tagGameStation* record) {
  return InsertCopy(stations, kNoItem, ListId::kStations, record);
}
bool Center::InsertUserBuyRoom(const tagUserBuyRoom* record) {
  return InsertCopy(rooms, kNoItem, ListId::kRooms, record);
}
bool Center::InsertLobbys(const tagLobbys* record) {
  return InsertCopy(lobbys, kNoItem, ListId::kLobbys, record);
}

// Stores the entry and nothing more: the kind's total, the trace and the regions stay as they were
// until the later steps run.
bool Center::StoreGameServer(const tagGameServer* record) {
  return InsertCopy(servers, kNoItem, ListId::kServers, record);
}

void Center::TraceRegistration(const tagGameServer& server) {
  if (sink == 0) return;
  trace.push_back(TraceLine{sink, RegistrationLine(server), kRegistrationLevel});
  ++tally.traceLines;
}

bool Center::InsertGameServer(const tagGameServer* record) {
  // A null or duplicate record ends here, so the dereferences below always have a record. The
  // entry must be listed before the recount, which walks the list to include it.
  if (!StoreGameServer(record)) return false;
  TraceRegistration(*record);
  RecountKindOnline(record->KindID);
  PlaceGameServer(*record);
  return true;
}

bool Center::InsertRegion(const tagRegion* record) {
  if (record == nullptr) return false;
  bool made = false;
  // Take may grow regions.items and move the regions, so callers hold region ids across inserts,
  // not references.
  size_t region = regions.Take(record->RegionID, made);
  if (region == kNoItem) return false;
  // A reused region arrives reset: zero descriptor, empty lists, its spares kept.
  std::memcpy(&regions.items[region].descriptor, record, sizeof *record);
  written.push_back(Written{kNoItem, ListId::kRegions, record->RegionID, region, made});
  return true;
}

// The region must be listed first: for an unknown RegionID IdOf gives kNoItem, which the
// RegionInsert call refuses. Neither that nor a null link is tallied.
bool Center::InsertRegionGameType(const tagRegionGameType* link) {
  return link != nullptr && RegionInsertGameType(regions.IdOf(link->RegionID), &link->GameType);
}
bool Center::InsertRegionGameKind(const tagRegionGameKind* link) {
  return link != nullptr && RegionInsertGameKind(regions.IdOf(link->RegionID), &link->GameKind);
}
bool Center::InsertRegionGameStation(const tagRegionGameStation* link) {
  return link != nullptr &&
         RegionInsertGameStation(regions.IdOf(link->RegionID), &link->GameStation);
}
bool Center::InsertRegionGameServer(const tagRegionGameServer* link) {
  return link != nullptr && RegionInsertGameServer(regions.IdOf(link->RegionID), &link->GameServer);
}
bool Center::InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link) {
  return link != nullptr &&
         RegionInsertUserBuyRoom(regions.IdOf(link->RegionID), &link->UserBuyRoom);
}

// Here region is an index into regions.items, not a RegionID. The kNoItem test has to come first,
// because the next operand indexes with it.
bool Center::RegionInsertGameType(size_t region, const tagGameType* record) {
  return region != kNoItem &&
         InsertCopy(regions.items[region].types, region, ListId::kTypes, record);
}
bool Center::RegionInsertGameKind(size_t region, const tagGameKind* record) {
  return region != kNoItem &&
         InsertCopy(regions.items[region].kinds, region, ListId::kKinds, record);
}
bool Center::RegionInsertGameServer(size_t region, const tagGameServer* record) {
  return region != kNoItem &&
         InsertCopy(regions.items[region].servers, region, ListId::kServers, record);
}
bool Center::RegionInsertGameStation(size_t region, const tagGameStation* record) {
  return region != kNoItem &&
         InsertCopy(regions.items[region].stations, region, ListId::kStations, record);
}
bool Center::RegionInsertUserBuyRoom(size_t region, const tagUserBuyRoom* record) {
  return region != kNoItem &&
         InsertCopy(regions.items[region].rooms, region, ListId::kRooms, record);
}

bool Center::DeleteGameType(uint16_t typeId) {
  // The id is looked up before Remove, which erases the only link from key to item. Copies of the
  // type inside regions are left alone.
  const size_t id = types.IdOf(typeId);
  if (!types.Remove(typeId)) return false;
  if (fault_ == Fault::kDeleteWipesType) std::memset(&types.items[id], 0, sizeof types.items[id]);
  return true;
}
bool Center::DeleteGameKind(uint16_t kindId) { return kinds.Remove(kindId); }
// The kind comes first in the arguments but fills the low half of the key: station 5 of kind 9
// gives 5 * 65536 + 9 = 327689.
bool Center::DeleteGameStation(uint16_t kindId, uint16_t stationId) {
  return stations.Remove(PairKey(stationId, kindId));
}

bool Center::DeleteGameServer(uint16_t kindId, uint16_t serverId) {
  if (!servers.Remove(PairKey(serverId, kindId))) return false;
  // Runs after the removal, so the new total no longer includes the deleted server.
  RecountKindOnline(kindId);
  return true;
}

bool Center::IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) const {
  const tagUserBuyRoomItem* room = rooms.Find(PairKey(roomId, kindId));
  return room != nullptr && room->UserBuyRoom.Overdue == 1;
}

uint32_t Center::GetOverdueRoomCount() const {
  uint32_t overdue = 0;
  // Walks listed, not items, because a spare keeps its old Overdue flag and would be counted.
  for (const auto& entry : rooms.listed) {
    if (rooms.items[entry.second].UserBuyRoom.Overdue == 1) ++overdue;
  }
  return overdue;
}

bool Center::ResetRegionLists(Region& region, const RegionWalk& walk) {
  // All five walks are checked before the first change, so a mismatch leaves the region whole.
  if (!region.types.IsWalkOfListed(walk.types) || !region.kinds.IsWalkOfListed(walk.kinds) ||
      !region.servers.IsWalkOfListed(walk.servers) ||
      !region.stations.IsWalkOfListed(walk.stations) || !region.rooms.IsWalkOfListed(walk.rooms)) {
    return false;
  }
  std::memset(&region.descriptor, 0, sizeof region.descriptor);
  region.types.EmptyIntoStore(walk.types);
  region.kinds.EmptyIntoStore(walk.kinds);
  region.servers.EmptyIntoStore(walk.servers);
  region.stations.EmptyIntoStore(walk.stations);
  region.rooms.EmptyIntoStore(walk.rooms);
  return true;
}

bool Center::ResetServerList(const ResetWalk& walk) {
  if (!types.IsWalkOfListed(walk.types) || !kinds.IsWalkOfListed(walk.kinds) ||
      !stations.IsWalkOfListed(walk.stations) || !rooms.IsWalkOfListed(walk.rooms) ||
      !regions.IsWalkOfListed(walk.regions)) {
    return false;
  }
  for (uint32_t key : walk.regions) {
    // The cast loses nothing: IsWalkOfListed has already refused keys that do not fit the regions'
    // 16-bit key.
    auto lists = walk.regionLists.find(static_cast<uint16_t>(key));
    if (lists == walk.regionLists.end()) return false;
  }
  // Read before the lists are emptied. Stations and rooms alone do not count as a reset, and
  // servers and lobbys are not touched by this operation.
  if (!types.listed.empty() || !kinds.listed.empty() || !regions.listed.empty()) ++tally.resets;
  types.EmptyIntoStore(walk.types);
  kinds.EmptyIntoStore(walk.kinds);
  stations.EmptyIntoStore(walk.stations);
  if (fault_ != Fault::kResetKeepsRooms) rooms.EmptyIntoStore(walk.rooms);
  // Regions are emptied while still listed, since IdOf needs their keys. This is also what lets
  // InsertRegion find a reused region already reset.
  for (uint32_t key : walk.regions) {
    Region& region = regions.items[regions.IdOf(static_cast<uint16_t>(key))];
    if (!ResetRegionLists(region, walk.regionLists.at(static_cast<uint16_t>(key)))) return false;
  }
  regions.EmptyIntoStore(walk.regions);
  return true;
}

bool Center::ClearGameServers(const std::vector<uint32_t>& serverWalk) {
  // No kind is recounted: every kind keeps its total until its next recount or load.
  if (!servers.listed.empty()) ++tally.clears;
  // Items go to the store in walk order, so the last key of the walk is the first to be reused:
  // after the walk 3, 8 the next insert takes the item of 8.
  return servers.EmptyIntoStore(serverWalk);
}

bool Center::UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount) {
  const uint32_t key = PairKey(serverId, kindId);
  size_t id = servers.IdOf(key);
  if (id == kNoItem) return false;
  servers.items[id].UpdateTime = 0;  // stamped anew; the harness checks and copies it in
  // Must precede the recount, which reads this field. Copies of the server in regions keep their
  // old count.
  servers.items[id].GameServer.OnlineCount = onlineCount;
  written.push_back(Written{kNoItem, ListId::kServers, key, id, false});
  RecountKindOnline(kindId);
  return true;
}

// Replaces the total in the center's kind; the copies of that kind in regions are not updated. A
// kind that is not listed is skipped.
void Center::RecountKindOnline(uint16_t kindId) {
  tagGameKindItem* kind = kinds.Find(kindId);
  if (kind == nullptr) return;
  uint32_t sum = 0;
  uint64_t unwrapped = 0;
  for (const auto& entry : servers.listed) {
    const tagGameServer& server = servers.items[entry.second].GameServer;
    if (server.KindID != kindId) continue;
    // The two sums differ only on overflow: counts of 4294967295 and 2 give sum 1 and unwrapped
    // 4294967297, which is tallied once for the recount.
    sum += server.OnlineCount;
    unwrapped += server.OnlineCount;
  }
  if (unwrapped > UINT32_MAX) ++tally.wrappedTotals;
  if (fault_ == Fault::kRecountSaturates && unwrapped > UINT32_MAX) sum = UINT32_MAX;
  kind->GameKind.OnlineCount = sum;
}

// Adds to the totals already there, without zeroing them, so a second call counts the servers
// twice.
void Center::AddServersOnlineToKinds() {
  for (const auto& entry : servers.listed) {
    const tagGameServer& server = servers.items[entry.second].GameServer;
    tagGameKindItem* kind = kinds.Find(server.KindID);
    if (kind == nullptr) continue;
    // Tests for a wrap before adding: a total of 4294967290 and a server with 10 exceed the limit
    // of 4294967285, and the sum becomes 4. Each wrapping addition is tallied.
    if (kind->GameKind.OnlineCount > UINT32_MAX - server.OnlineCount) ++tally.wrappedTotals;
    kind->GameKind.OnlineCount += server.OnlineCount;
  }
}

void Center::PlaceGameServerInRegion(size_t region, const tagGameServer& server) {
  // A region that lists the key already keeps its copy.
  if (RegionInsertGameServer(region, &server)) ++tally.regionCopies;
}

void Center::PlaceGameServer(const tagGameServer& server) {
  for (const auto& entry : regions.listed) {
    const Region& region = regions.items[entry.second];
    // Scan the region's kinds, at most as many as it counts, for the server's KindID.
    size_t scanned = 0;
    // Starting at true under the fault skips the scan, so the region takes the server whatever
    // kinds it lists.
    bool offers = fault_ == Fault::kPlaceInEveryRegion;
    for (auto kind = region.kinds.listed.begin();
         !offers && kind != region.kinds.listed.end() && scanned < region.kinds.listed.size();
         ++kind, ++scanned) {
      offers = region.kinds.items[kind->second].GameKind.KindID == server.KindID;
    }
    // The insert changes only the region's server list, so the walk over regions.listed stays
    // valid.
    if (offers) PlaceGameServerInRegion(entry.second, server);
  }
}

// The walk order decides which spare or new id each copy gets within a region, so it has to match
// the component's.
bool Center::PlaceServersInRegions(const std::vector<uint32_t>& serverWalk) {
  if (!servers.IsWalkOfListed(serverWalk)) return false;
  for (uint32_t key : serverWalk) {
    // A copy: the placement must not read an item while a list is being changed.
    const tagGameServer server = servers.items[servers.IdOf(key)].GameServer;
    PlaceGameServer(server);
  }
  return true;
}

// The region stays listed under its key, with a zero descriptor. Only a non-empty server list
// counts as a reset in the tally.
bool Center::ResetRegion(size_t region, const RegionWalk& walk) {
  if (!regions.items[region].servers.listed.empty()) ++tally.resets;
  return ResetRegionLists(regions.items[region], walk);
}

// Overwrites the descriptor alone: the key in regions.listed stays the same even if the new
// RegionID differs, and nothing is added to written.
void Center::SetRegionInfo(size_t region, const tagRegion& descriptor) {
  std::memcpy(&regions.items[region].descriptor, &descriptor, sizeof descriptor);
}

}  // namespace model
