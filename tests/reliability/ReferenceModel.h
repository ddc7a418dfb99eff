// ReferenceModel.h: a deliberately plain model of the catalogue's lists, the yardstick
// that the randomised, fuzzing and allocation-failure tests hold the list center to.
//
// Every list is a std::map of live entries and a stack of spare item ids; every item a
// list ever made is kept by id, so the model says exactly which item an insert reuses
// and when it must allocate. Online totals are recounted by walking every server with a
// 32-bit sum, the load-time sum adds each server to its kind, and placement scans each
// region's kinds, exactly as the catalogue's rules state them; nothing here shares code
// with the component. The one thing the rules leave to the map is its walk order, so the
// operations that move items into a store in walk order take that order as an argument,
// read from the component under test, and refuse an order that is not exactly the listed
// keys.
//
// The model knows nothing of the component's objects; `realAddress` only gives the test
// harness a slot to remember which real item plays each model item.

#ifndef SERVERLISTCENTER_TESTS_RELIABILITY_REFERENCEMODEL_H
#define SERVERLISTCENTER_TESTS_RELIABILITY_REFERENCEMODEL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ListRecords.h"

namespace model {

constexpr size_t kNoItem = static_cast<size_t>(-1);

// Deliberately wrong variants of the model. They exist only to show that the harness
// notices a divergence and reports the shortest failing prefix.
enum class Fault {
  kNone,
  kReuseOldestServer,   // the server store is taken first-in, first-out
  kRecountSaturates,    // the recount sums without wrapping at 2^32
  kPlaceInEveryRegion,  // placement ignores the regions' kind lists
  kResetKeepsRooms,     // ResetServerList leaves the bought rooms listed
  kDeleteWipesType,     // a deleted type's spare loses its contents
};

// Keys, composed from the record's fields as the catalogue defines them.
inline uint32_t PairKey(uint16_t high, uint16_t kindId) {
  return (static_cast<uint32_t>(high) << 16) | kindId;
}
inline uint16_t KeyOf(const tagGameType& r) { return r.TypeID; }
inline uint16_t KeyOf(const tagGameKind& r) { return r.KindID; }
inline uint32_t KeyOf(const tagGameServer& r) { return PairKey(r.ServerID, r.KindID); }
inline uint32_t KeyOf(const tagGameStation& r) { return PairKey(r.StationID, r.KindID); }
inline uint32_t KeyOf(const tagUserBuyRoom& r) { return PairKey(r.RoomID, r.KindID); }
inline uint32_t KeyOf(const tagLobbys& r) { return r.LobbysID; }
inline uint16_t KeyOf(const tagRegion& r) { return r.RegionID; }

// The record inside each stored item.
inline const tagGameType& RecordOf(const tagGameTypeItem& i) { return i.GameType; }
inline const tagGameKind& RecordOf(const tagGameKindItem& i) { return i.GameKind; }
inline const tagGameServer& RecordOf(const tagGameServerItem& i) { return i.GameServer; }
inline const tagGameStation& RecordOf(const tagGameStationItem& i) { return i.GameStation; }
inline const tagUserBuyRoom& RecordOf(const tagUserBuyRoomItem& i) { return i.UserBuyRoom; }
inline const tagLobbys& RecordOf(const tagLobbysItem& i) { return i.Lobbys; }

enum class ListId { kTypes, kKinds, kServers, kStations, kRooms, kRegions, kLobbys };

const char* ListName(ListId list);

// One list: live entries, spares, and every item it ever made.
template <class Key, class Item>
struct List {
  std::vector<Item> items;               // every item ever made; the index is its id
  std::vector<const void*> realAddress;  // the component's item that plays each one
  std::map<Key, size_t> listed;          // the live entries: key to item id
  std::vector<size_t> spares;            // the store; the last one is reused first
  bool reuseOldest = false;              // Fault::kReuseOldestServer

  size_t IdOf(Key key) const {
    auto it = listed.find(key);
    return it == listed.end() ? kNoItem : it->second;
  }
  const Item* Find(Key key) const {
    size_t id = IdOf(key);
    return id == kNoItem ? nullptr : &items[id];
  }
  Item* Find(Key key) {
    size_t id = IdOf(key);
    return id == kNoItem ? nullptr : &items[id];
  }

  // Lists key on an item: the spare given back last, or a new one (made is then set).
  // kNoItem, with nothing changed, when key is listed already.
  size_t Take(Key key, bool& made) {
    if (listed.count(key) != 0) return kNoItem;
    size_t id;
    made = spares.empty();
    if (made) {
      id = items.size();
      items.emplace_back();
      realAddress.push_back(nullptr);
    } else if (reuseOldest) {
      id = spares.front();
      spares.erase(spares.begin());
    } else {
      id = spares.back();
      spares.pop_back();
    }
    listed[key] = id;
    return id;
  }

  // Gives the entry's item to the store; false when key is not listed.
  bool Remove(Key key) {
    auto it = listed.find(key);
    if (it == listed.end()) return false;
    spares.push_back(it->second);
    listed.erase(it);
    return true;
  }

  // True when walk names every listed key exactly once.
  bool IsWalkOfListed(const std::vector<uint32_t>& walk) const {
    if (walk.size() != listed.size()) return false;
    std::map<Key, int> seen;
    for (uint32_t key : walk) {
      if (static_cast<Key>(key) != key || listed.count(static_cast<Key>(key)) == 0) return false;
      if (++seen[static_cast<Key>(key)] != 1) return false;
    }
    return true;
  }

  // Moves every entry's item into the store in walk order. False, with nothing changed,
  // when walk is not a walk of the listed keys.
  bool EmptyIntoStore(const std::vector<uint32_t>& walk) {
    if (!IsWalkOfListed(walk)) return false;
    for (uint32_t key : walk) spares.push_back(listed[static_cast<Key>(key)]);
    listed.clear();
    return true;
  }
};

struct Region {
  tagRegion descriptor{};  // zeros until described and after a reset
  List<uint16_t, tagGameTypeItem> types;
  List<uint16_t, tagGameKindItem> kinds;
  List<uint32_t, tagGameServerItem> servers;
  List<uint32_t, tagGameStationItem> stations;
  List<uint32_t, tagUserBuyRoomItem> rooms;
};

// The walk orders that a region reset follows, one per list.
struct RegionWalk {
  std::vector<uint32_t> types, kinds, servers, stations, rooms;
};

// The walk orders that ResetServerList follows: the center's lists, the regions, and
// each region's lists by the region's key.
struct ResetWalk {
  std::vector<uint32_t> types, kinds, stations, rooms, regions;
  std::map<uint16_t, RegionWalk> regionLists;
};

// An item written by the last operations (see Center::written): which one it is and
// whether it was newly made, so the harness can check the component's choice.
struct Written {
  size_t region;  // the model id of the owning region; kNoItem for the center's lists
  ListId list;
  uint32_t key;
  size_t id;
  bool made;
};

struct TraceLine {
  int sink;  // which host object received it
  std::string text;
  uint32_t level;
};

// How often the model met the situations a random run is meant to reach, so that a test
// can tell that a run exercised them.
struct Tally {
  uint64_t madeItems = 0;          // inserts that needed a new item
  uint64_t reusedItems = 0;        // inserts that took a spare
  uint64_t refusedDuplicates = 0;  // inserts refused because the key was listed
  uint64_t nullRecords = 0;        // inserts given null
  uint64_t wrappedTotals = 0;      // recounts and load-time sums that wrapped at 2^32
  uint64_t regionCopies = 0;       // servers placed into a region
  uint64_t resets = 0;             // ResetServerList and ResetRegion on a non-empty list
  uint64_t clears = 0;             // ClearGameServers on a non-empty list
  uint64_t traceLines = 0;
};

// The registration line of a server, formatted as the catalogue defines it.
std::string RegistrationLine(const tagGameServer& server);

class Center {
 public:
  explicit Center(Fault fault = Fault::kNone);

  // The host's operations, in the order of the interface. Walk orders are those of the
  // component's maps just before the call; an operation given an order that is not a
  // walk of its list changes nothing and answers false (see the walk arguments).
  bool SetTraceSink(int host, bool grantsTrace);  // host 0 is null
  bool InsertGameType(const tagGameType* record);
  bool InsertGameKind(const tagGameKind* record);
  bool InsertGameServer(const tagGameServer* record);
  bool InsertGameStation(const tagGameStation* record);
  bool InsertUserBuyRoom(const tagUserBuyRoom* record);
  bool InsertRegion(const tagRegion* record);
  bool InsertRegionGameType(const tagRegionGameType* link);
  bool InsertRegionGameKind(const tagRegionGameKind* link);
  bool InsertRegionGameStation(const tagRegionGameStation* link);
  bool InsertRegionGameServer(const tagRegionGameServer* link);
  bool InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link);
  bool InsertLobbys(const tagLobbys* record);
  bool DeleteGameType(uint16_t typeId);
  bool DeleteGameKind(uint16_t kindId);
  bool DeleteGameServer(uint16_t kindId, uint16_t serverId);
  bool DeleteGameStation(uint16_t kindId, uint16_t stationId);
  bool IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) const;
  uint32_t GetOverdueRoomCount() const;
  bool ResetServerList(const ResetWalk& walk);  // false: a walk did not match
  bool ClearGameServers(const std::vector<uint32_t>& serverWalk);
  bool UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount);

  // The center's internal operations.
  void RecountKindOnline(uint16_t kindId);
  void AddServersOnlineToKinds();
  void PlaceGameServer(const tagGameServer& server);
  bool PlaceServersInRegions(const std::vector<uint32_t>& serverWalk);

  // The steps of InsertGameServer, for tests that see it stop between them: storing the
  // entry, the registration line, and the copy into one region.
  bool StoreGameServer(const tagGameServer* record);
  void TraceRegistration(const tagGameServer& server);
  void PlaceGameServerInRegion(size_t region, const tagGameServer& server);

  // A registered region's own operations, by the region's model id.
  bool RegionInsertGameType(size_t region, const tagGameType* record);
  bool RegionInsertGameKind(size_t region, const tagGameKind* record);
  bool RegionInsertGameServer(size_t region, const tagGameServer* record);
  bool RegionInsertGameStation(size_t region, const tagGameStation* record);
  bool RegionInsertUserBuyRoom(size_t region, const tagUserBuyRoom* record);
  bool ResetRegion(size_t region, const RegionWalk& walk);  // false: a walk did not match
  void SetRegionInfo(size_t region, const tagRegion& descriptor);

  List<uint16_t, tagGameTypeItem> types;
  List<uint16_t, tagGameKindItem> kinds;
  List<uint32_t, tagGameServerItem> servers;
  List<uint32_t, tagGameStationItem> stations;
  List<uint32_t, tagUserBuyRoomItem> rooms;
  List<uint16_t, Region> regions;
  List<uint32_t, tagLobbysItem> lobbys;
  uint32_t regionVersion = 0;
  uint32_t lobbysVersion = 0;
  int sink = 0;                  // the host object whose trace interface is held; 0: none
  std::vector<TraceLine> trace;  // lines sent, oldest first; the harness takes them
  std::vector<Written> written;  // items written since the harness last took them
  Tally tally;

 private:
  bool ResetRegionLists(Region& region, const RegionWalk& walk);
  template <class Key, class Item, class Record>
  bool InsertCopy(List<Key, Item>& list, size_t owner, ListId id, const Record* record);

  Fault fault_;
};

}  // namespace model

#endif  // SERVERLISTCENTER_TESTS_RELIABILITY_REFERENCEMODEL_H
