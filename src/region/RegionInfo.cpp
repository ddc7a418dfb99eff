#include "region/RegionInfo.h"

#include <cstring>

#include "store/PrimeRule.h"

namespace slc {

namespace {

// The nominal sizes of a region's maps; the bucket counts are the largest primes not
// above them.
constexpr uint32_t kGameTypes = 20;
constexpr uint32_t kGameKinds = 1000;
constexpr uint32_t kGameServers = 5000;
constexpr uint32_t kGameStations = 2000;
constexpr uint32_t kUserBuyRooms = 5000;
static_assert(LargestPrimeNotAbove(kGameTypes) == 19, "game type buckets");
static_assert(LargestPrimeNotAbove(kGameKinds) == 997, "game kind buckets");
static_assert(LargestPrimeNotAbove(kGameServers) == 4999, "game server buckets");
static_assert(LargestPrimeNotAbove(kGameStations) == 1999, "game station buckets");
static_assert(LargestPrimeNotAbove(kUserBuyRooms) == 4999, "bought room buckets");

}  // namespace

RegionInfo::RegionInfo()
    : regionInfo_(),
      gameTypes_(kGameTypes),
      gameKinds_(kGameKinds),
      gameServers_(kGameServers),
      gameStations_(kGameStations),
      userBuyRooms_(kUserBuyRooms) {}

RegionInfo::~RegionInfo() { std::memset(&regionInfo_, 0, sizeof regionInfo_); }

bool RegionInfo::SetRegionInfo(const tagRegion* region) {
  std::memcpy(&regionInfo_, region, sizeof regionInfo_);
  return true;
}

const tagRegion* RegionInfo::GetRegionInfo() const { return &regionInfo_; }

bool RegionInfo::ResetRegion() {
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
