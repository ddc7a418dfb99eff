// RegionInfo.h: one region of the catalogue, the object behind the host's CRegionInfo.
//
// A region holds its descriptor and five lists of its own copies (types, kinds, servers,
// stations, bought rooms). It owns every item it has ever allocated; each is listed or
// spare, never both. Entries leave only all together, by ResetRegion.

#ifndef SERVERLISTCENTER_REGION_REGIONINFO_H
#define SERVERLISTCENTER_REGION_REGIONINFO_H

#include <cstdint>

#include "IServerListCenter.h"
#include "platform/Platform.h"
#include "store/RecordLists.h"

namespace slc {

class RegionInfo final : public CRegionInfo {
 public:
  // Zero descriptor, five empty lists, each with the bucket count of its nominal size
  // (RegionInfo.cpp). Throws std::bad_alloc when the buckets cannot be made.
  RegionInfo();

  // Frees every item the region owns, listed or spare. Virtual through CRegionInfo except
  // on Windows, where the table holds the deleting destructor below instead.
  ~RegionInfo();
#if defined(_WIN32)
  void* DeletingDestructor(uint32_t flags) override { return RunDeletingDestructor(this, flags); }
#endif

  bool SetRegionInfo(const tagRegion* region) override;
  const tagRegion* GetRegionInfo() const override;
  bool ResetRegion() override;

  bool InsertGameType(const tagGameType* gameType) override;
  bool InsertGameKind(const tagGameKind* gameKind) override;
  bool InsertGameServer(const tagGameServer* gameServer) override;
  bool InsertGameStation(const tagGameStation* gameStation) override;
  bool InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) override;

  const tagGameTypeItem* EnumGameType(EnumPosition& position) const override;
  const tagGameKindItem* EnumGameKind(EnumPosition& position) const override;
  const tagGameServerItem* EnumGameServer(EnumPosition& position) const override;
  const tagGameStationItem* EnumGameStation(EnumPosition& position) const override;
  const tagUserBuyRoomItem* EnumUserBuyRoom(EnumPosition& position) const override;

  uint32_t GetGameTypeCount() const override;
  uint32_t GetGameKindCount() const override;
  uint32_t GetGameServerCount() const override;
  uint32_t GetGameStationCount() const override;
  uint32_t GetUserBuyRoomCount() const override;

  // True when the region's kind list holds kindId. One lookup, which for most kinds a
  // region does not offer ends at its bucket's occupancy bit.
  bool OffersKind(uint16_t kindId) const { return gameKinds_.Find(kindId) != nullptr; }

  // InsertGameServer for a caller that places many servers at once and knows that about
  // room() will be listed: where the server list must grow, it grows to that many at
  // once. room is called only then.
  template <class Room>
  bool InsertGameServer(const tagGameServer& gameServer, Room&& room) {
    return InsertRecord(gameServers_, &gameServer, room) != nullptr;
  }

  // Starts fetching what InsertGameServer(gameServer) will touch; changes nothing.
  void PrefetchServerInsert(const tagGameServer& gameServer) const {
    gameServers_.PrefetchInsert(RecordTraits<tagGameServer>::KeyOf(gameServer));
  }

  // The lists, for tests and diagnostics.
  const RecordList<tagGameType>& GameTypes() const { return gameTypes_; }
  const RecordList<tagGameKind>& GameKinds() const { return gameKinds_; }
  const RecordList<tagGameServer>& GameServers() const { return gameServers_; }
  const RecordList<tagGameStation>& GameStations() const { return gameStations_; }
  const RecordList<tagUserBuyRoom>& UserBuyRooms() const { return userBuyRooms_; }

 private:
  tagRegion regionInfo_;  // all zeros until SetRegionInfo and after ResetRegion
  RecordList<tagGameType> gameTypes_;
  RecordList<tagGameKind> gameKinds_;
  RecordList<tagGameServer> gameServers_;
  RecordList<tagGameStation> gameStations_;
  RecordList<tagUserBuyRoom> userBuyRooms_;
};

}  // namespace slc

#endif  // SERVERLISTCENTER_REGION_REGIONINFO_H
