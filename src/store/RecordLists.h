// RecordLists.h: how each descriptor record is keyed and stored, shared by the list
// center and the regions so that both insert in exactly one way.
//
// Keys: 16-bit TypeID, KindID and RegionID; 32-bit LobbysID; for servers, stations and
// bought rooms a 32-bit key with the second identifier in the high 16 bits and KindID in
// the low 16 bits.

#ifndef SERVERLISTCENTER_STORE_RECORDLISTS_H
#define SERVERLISTCENTER_STORE_RECORDLISTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ListRecords.h"
#include "platform/Platform.h"
#include "store/ItemList.h"

namespace slc {

// How many values a 16-bit identifier (TypeID, KindID, StationID, ...) takes: the size of
// a table indexed by one.
constexpr size_t kIdentifierCount = size_t{1} << 16;

inline uint32_t CompositeKey(uint16_t high, uint16_t kindId) {
  return (static_cast<uint32_t>(high) << 16) | kindId;
}

template <class Record>
struct RecordTraits;

template <>
struct RecordTraits<tagGameType> {
  typedef uint16_t Key;
  typedef tagGameTypeItem Item;
  static Key KeyOf(const tagGameType& record) { return record.TypeID; }
  static void Fill(Item& item, const tagGameType& record) {
    std::memcpy(&item.GameType, &record, sizeof record);
  }
};

template <>
struct RecordTraits<tagGameKind> {
  typedef uint16_t Key;
  typedef tagGameKindItem Item;
  static Key KeyOf(const tagGameKind& record) { return record.KindID; }
  static void Fill(Item& item, const tagGameKind& record) {
    std::memcpy(&item.GameKind, &record, sizeof record);
  }
};

template <>
struct RecordTraits<tagGameServer> {
  typedef uint32_t Key;
  typedef tagGameServerItem Item;
  static Key KeyOf(const tagGameServer& record) {
    return CompositeKey(record.ServerID, record.KindID);
  }
  static void Fill(Item& item, const tagGameServer& record) {
    item.UpdateTime = CurrentTimeStamp();
    std::memcpy(&item.GameServer, &record, sizeof record);
  }
};

template <>
struct RecordTraits<tagGameStation> {
  typedef uint32_t Key;
  typedef tagGameStationItem Item;
  static Key KeyOf(const tagGameStation& record) {
    return CompositeKey(record.StationID, record.KindID);
  }
  static void Fill(Item& item, const tagGameStation& record) {
    std::memcpy(&item.GameStation, &record, sizeof record);
  }
};

template <>
struct RecordTraits<tagUserBuyRoom> {
  typedef uint32_t Key;
  typedef tagUserBuyRoomItem Item;
  static Key KeyOf(const tagUserBuyRoom& record) {
    return CompositeKey(record.RoomID, record.KindID);
  }
  static void Fill(Item& item, const tagUserBuyRoom& record) {
    std::memcpy(&item.UserBuyRoom, &record, sizeof record);
  }
};

template <>
struct RecordTraits<tagLobbys> {
  typedef uint32_t Key;
  typedef tagLobbysItem Item;
  static Key KeyOf(const tagLobbys& record) { return record.LobbysID; }
  static void Fill(Item& item, const tagLobbys& record) {
    std::memcpy(&item.Lobbys, &record, sizeof record);
  }
};

// The list that holds copies of Record.
template <class Record>
using RecordList =
    ItemList<typename RecordTraits<Record>::Key, typename RecordTraits<Record>::Item>;

// The insert of every list: adds a copy of *record under its key and returns the new
// item. Null when record is null, its key is listed already (an insert never updates),
// or memory is short; the list is then unchanged. Nothing propagates.
// With room: where the list must grow, it grows to room() items at once (see
// ItemList::Insert).
template <class Record, class Room>
typename RecordTraits<Record>::Item* InsertRecord(RecordList<Record>& list, const Record* record,
                                                  Room&& room) noexcept {
  typedef RecordTraits<Record> Traits;
  if (record == nullptr) return nullptr;
  try {
    return list.Insert(
        Traits::KeyOf(*record),
        [record](typename Traits::Item& item) { Traits::Fill(item, *record); }, room);
  } catch (...) {
    return nullptr;
  }
}

template <class Record>
typename RecordTraits<Record>::Item* InsertRecord(RecordList<Record>& list,
                                                  const Record* record) noexcept {
  return InsertRecord(list, record, [] { return uint32_t(0); });
}

}  // namespace slc

#endif  // SERVERLISTCENTER_STORE_RECORDLISTS_H
