#include "region/RegionInfo.h"

#include <cstring>

namespace slc {

RegionInfo::RegionInfo()
    : regionInfo_(),
      gameTypes_(20),
      gameKinds_(1000),
      gameServers_(5000),
      gameStations_(2000),
      userBuyRooms_(5000) {}

RegionInfo::~RegionInfo() { std::memset(&regionInfo_, 0, sizeof regionInfo_); }

bool RegionInfo::SetRegionInfo(const tagRegion* region) {
  std::memcpy(&regionInfo_, region, sizeof regionInfo_);
  return true;
}

const tagRegion* RegionInfo::GetRegionInfo() const { return &regionInfo_; }

void RegionInfo::ReserveForReset() {
  gameTypes_.ReserveForEmptying();
  gameKinds_.ReserveForEmptying();
  gameServers_.ReserveForEmptying();
  gameStations_.ReserveForEmptying();
  userBuyRooms_.ReserveForEmptying();
}

bool RegionInfo::ResetRegion() {
  // All the room first: a reset that runs out of memory leaves the region as it was,
  // not with some lists emptied and the others listed.
  ReserveForReset();
  std::memset(&regionInfo_, 0, sizeof regionInfo_);
  gameTypes_.EmptyIntoStore();
  gameKinds_.EmptyIntoStore();
  gameServers_.EmptyIntoStore();
  gameStations_.EmptyIntoStore();
  userBuyRooms_.EmptyIntoStore();
  return true;
}

bool RegionInfo::InsertGameType(const tagGameType* gameType) {
  return InsertRecord(gameTypes_, gameType) != nullptr;
}

bool RegionInfo::InsertGameKind(const tagGameKind* gameKind) {
  return InsertRecord(gameKinds_, gameKind) != nullptr;
}

bool RegionInfo::InsertGameServer(const tagGameServer* gameServer) {
  return InsertRecord(gameServers_, gameServer) != nullptr;
}

bool RegionInfo::InsertGameStation(const tagGameStation* gameStation) {
  return InsertRecord(gameStations_, gameStation) != nullptr;
}

bool RegionInfo::InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) {
  return InsertRecord(userBuyRooms_, userBuyRoom) != nullptr;
}

const tagGameTypeItem* RegionInfo::EnumGameType(EnumPosition& position) const {
  return gameTypes_.Enum(position);
}

const tagGameKindItem* RegionInfo::EnumGameKind(EnumPosition& position) const {
  return gameKinds_.Enum(position);
}

const tagGameServerItem* RegionInfo::EnumGameServer(EnumPosition& position) const {
  return gameServers_.Enum(position);
}

const tagGameStationItem* RegionInfo::EnumGameStation(EnumPosition& position) const {
  return gameStations_.Enum(position);
}

const tagUserBuyRoomItem* RegionInfo::EnumUserBuyRoom(EnumPosition& position) const {
  return userBuyRooms_.Enum(position);
}

uint32_t RegionInfo::GetGameTypeCount() const { return gameTypes_.Count(); }
uint32_t RegionInfo::GetGameKindCount() const { return gameKinds_.Count(); }
uint32_t RegionInfo::GetGameServerCount() const { return gameServers_.Count(); }
uint32_t RegionInfo::GetGameStationCount() const { return gameStations_.Count(); }
uint32_t RegionInfo::GetUserBuyRoomCount() const { return userBuyRooms_.Count(); }

}  // namespace slc
