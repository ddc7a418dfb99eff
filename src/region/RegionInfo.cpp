/*
 * Holds one region's own record and five keyed lists of what belongs to it, next to a bitmap with
 * one bit for each possible KindID. An insert goes through InsertRecord into one map, and a null
 * result from it is reported as false; enumerations and counts are handed straight to the maps.
 * The bitmap repeats what the kind list holds, so the two must change together: InsertGameKind
 * sets a bit and ResetRegion clears it. CheckKindBits compares them in builds that define
 * SLC_CHECK_INVARIANTS.
 */
#include "region/RegionInfo.h"

#include <bitset>
#include <cstring>

#include "platform/Invariant.h"
#include "store/PrimeRule.h"

namespace slc {

namespace {

constexpr size_t kKindWords = 65536 / 64;  // one bit for every KindID

// The nominal sizes of a region's maps; the bucket counts are the largest primes not
// above them.
constexpr uint32_t kGameTypes = 20;
constexpr uint32_t kGameKinds = 1000;
constexpr uint32_t kGameServers = 5000;
constexpr uint32_t kGameStations = 2000;
constexpr uint32_t kUserBuyRooms = 5000;
// A changed nominal size stops the build until its prime is changed here too. For 1000 the prime
// is 997, as 998, 999 and 1000 all have smaller factors.
static_assert(LargestPrimeNotAbove(kGameTypes) == 19, "game type buckets");
static_assert(LargestPrimeNotAbove(kGameKinds) == 997, "game kind buckets");
static_assert(LargestPrimeNotAbove(kGameServers) == 4999, "game server buckets");
static_assert(LargestPrimeNotAbove(kGameStations) == 1999, "game station buckets");
static_assert(LargestPrimeNotAbove(kUserBuyRooms) == 4999, "bought room buckets");

}  // namespace

// The bitmap starts zeroed by the trailing parentheses, which agrees with the still empty kind
// list.
RegionInfo::RegionInfo()
    : regionInfo_(),
      gameTypes_(kGameTypes),
      gameKinds_(kGameKinds),
      gameServers_(kGameServers),
      gameStations_(kGameStations),
      userBuyRooms_(kUserBuyRooms),
      offeredKinds_(new uint64_t[kKindWords]()) {}

RegionInfo::~RegionInfo() {
  CheckKindBits();
  std::memset(&regionInfo_, 0, sizeof regionInfo_);
}

// Equal totals alone could hide one stray bit and one absent bit. With a bit also found for every
// listed kind, and each KindID listed once, no bit can be left over.
void RegionInfo::CheckKindBits() const {
#if defined(SLC_CHECK_INVARIANTS)
  size_t bits = 0;
  for (size_t w = 0; w < kKindWords; ++w) bits += std::bitset<64>(offeredKinds_[w]).count();
  SLC_INVARIANT(bits == gameKinds_.Count(), "a region's kind bits do not count its kind list");
  gameKinds_.ForEach([this](const tagGameKindItem& kind) {
    SLC_INVARIANT(OffersKind(kind.GameKind.KindID), "a region lists a kind without its bit");
  });
#endif
}

bool RegionInfo::SetRegionInfo(const tagRegion* region) {
  // The whole record is copied with no null test, so region must point to a full tagRegion.
  std::memcpy(&regionInfo_, region, sizeof regionInfo_);
  return true;
}

const tagRegion* RegionInfo::GetRegionInfo() const { return &regionInfo_; }

bool RegionInfo::ResetRegion() {
  std::memset(&regionInfo_, 0, sizeof regionInfo_);
  gameTypes_.EmptyIntoStore();
  // Emptying cannot fail, so clearing the bits alongside keeps them and the list agreed.
  gameKinds_.EmptyIntoStore([this](const tagGameKindItem& kind) {
    // A 16-bit id cannot leave the array: 65535 / 64 is 1023, the last word. KindID 200 is bit 8
    // of word 3.
    const uint16_t kindId = kind.GameKind.KindID;
    offeredKinds_[kindId / 64] &= ~(uint64_t{1} << (kindId % 64));
  });
  gameServers_.EmptyIntoStore();
  gameStations_.EmptyIntoStore();
  userBuyRooms_.EmptyIntoStore();
  CheckKindBits();
  return true;
}

bool RegionInfo::InsertGameType(const tagGameType* gameType) {
  return InsertRecord(gameTypes_, gameType) != nullptr;
}

bool RegionInfo::InsertGameKind(const tagGameKind* gameKind) {
  const tagGameKindItem* item = InsertRecord(gameKinds_, gameKind);
  // The bit follows a successful insert only, so a failed one leaves the bitmap as it was. Setting
  // a bit that is already set changes nothing.
  if (item != nullptr) {
    const uint16_t kindId = item->GameKind.KindID;
    offeredKinds_[kindId / 64] |= uint64_t{1} << (kindId % 64);
  }
  SLC_INVARIANT(gameKind == nullptr || OffersKind(gameKind->KindID) ==
                                           (gameKinds_.Find(gameKind->KindID) != nullptr),
                "a region's kind bit differs from its kind list");
  return item != nullptr;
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
