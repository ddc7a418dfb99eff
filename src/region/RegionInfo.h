// RegionInfo.h: one region of the catalogue, the object behind the host's CRegionInfo.
//
// A region holds its descriptor and five lists of its own copies (types, kinds, servers,
// stations, bought rooms). It owns every item it has ever allocated; each is listed or
// spare, never both. Entries leave only all together, by ResetRegion.

#ifndef SERVERLISTCENTER_REGION_REGIONINFO_H
#define SERVERLISTCENTER_REGION_REGIONINFO_H

#include <cstdint>
#include <memory>

#include "IServerListCenter.h"
#include "platform/Platform.h"
#include "store/RecordLists.h"

namespace slc {

class RegionInfo final : public CRegionInfo {
 public:
  // Zero descriptor, five empty lists, each with the bucket count of its nominal size
  // (RegionInfo.cpp). Throws std::bad_alloc when the bucket arrays or the kind bits
  // cannot be made.
  RegionInfo();

  // Frees every item the region owns, listed or spare. Virtual through CRegionInfo except
  // on Windows, where the table holds the deleting destructor below instead.
  ~RegionInfo();
#if defined(_WIN32)
  void* DeletingDestructor(uint32_t flags) override {
    return RunDeletingDestructor(this, flags);
  }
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

  // True when the region's kind list holds kindId: the same answer as a walk of the kind
  // list, from one bit, so that it costs the same for a region of a thousand kinds as for
  // one of ten.
  bool OffersKind(uint16_t kindId) const {
    return (offeredKinds_[kindId / 64] >> (kindId % 64) & 1) != 0;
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
  // One bit per KindID, set exactly while gameKinds_ lists that KindID: kinds enter only
  // through InsertGameKind and leave only all together, through ResetRegion.
  std::unique_ptr<uint64_t[]> offeredKinds_;

  // Ends the process unless offeredKinds_ holds exactly the KindIDs of gameKinds_
  // (debug and sanitizer builds only; see Invariant.h).
  void CheckKindBits() const;
};

}  // namespace slc

#endif  // SERVERLISTCENTER_REGION_REGIONINFO_H
