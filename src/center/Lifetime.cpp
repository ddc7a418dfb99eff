// The center's life: construction with its lists' sizes, destruction, the three
// IUnknownEx operations and the trace sink.

#include "center/ServerListCenter.h"

#include "database/ModuleLoader.h"
#include "platform/Platform.h"
#include "store/PrimeRule.h"

namespace {

// The nominal sizes of the center's maps; the bucket counts are the largest primes not
// above them. The bought-room map is given no size: it keeps the default count and
// creates its buckets on its first insert.
constexpr uint32_t kGameTypes = 100;
constexpr uint32_t kGameKinds = 1000;
constexpr uint32_t kGameServers = 5000;
constexpr uint32_t kGameStations = 2000;
constexpr uint32_t kUserBuyRoomsUnsized = 0;
constexpr uint32_t kRegions = 500;
constexpr uint32_t kLobbys = 500;
static_assert(slc::LargestPrimeNotAbove(kGameTypes) == 97, "game type buckets");
static_assert(slc::LargestPrimeNotAbove(kGameKinds) == 997, "game kind buckets");
static_assert(slc::LargestPrimeNotAbove(kGameServers) == 4999, "game server buckets");
static_assert(slc::LargestPrimeNotAbove(kGameStations) == 1999, "game station buckets");
static_assert(slc::LargestPrimeNotAbove(kRegions) == 499, "region buckets");
static_assert(slc::LargestPrimeNotAbove(kLobbys) == 499, "lobby buckets");

}  // namespace

CServerListCenter::CServerListCenter()
    : gameTypes_(kGameTypes),
      gameKinds_(kGameKinds),
      gameServers_(kGameServers),
      gameStations_(kGameStations),
      userBuyRooms_(kUserBuyRoomsUnsized),
      regions_(kRegions),
      lobbys_(kLobbys),
      serverOnlineByKind_(new uint32_t[slc::kIdentifierCount]()) {}

CServerListCenter::~CServerListCenter() = default;

bool CServerListCenter::IsValid() { return slc::IsValidAddress(this, sizeof(*this), true); }

bool CServerListCenter::Release() {
  if (IsValid()) delete this;
  return true;
}

void* CServerListCenter::QueryInterface(const GUID& interfaceId, uint32_t version) {
  IServerListCenter* center = this;
  if (IsInterfaceGranted(interfaceId, version, IID_IServerListCenter, VER_IServerListCenter)) {
    return center;
  }
  if (IsInterfaceGranted(interfaceId, version, IID_IUnknownEx, VER_IUnknownEx)) {
    return static_cast<IUnknownEx*>(center);
  }
  if (IsInterfaceGranted(interfaceId, version, IID_ILoadStatus, VER_ILoadStatus)) {
    return static_cast<ILoadStatus*>(this);
  }
  return nullptr;
}

bool CServerListCenter::SetTraceSink(IUnknownEx* traceHost) {
  if (traceHost == nullptr) {
    traceSink_ = nullptr;
    return false;
  }
  traceSink_ = static_cast<ITraceSink*>(traceHost->QueryInterface(IID_ITraceSink, VER_ITraceSink));
  return traceSink_ != nullptr;
}

void CServerListCenter::TraceText(const char* text, uint32_t level) {
  if (traceSink_ != nullptr) traceSink_->TraceText(text, level);
}

void CServerListCenter::SetLoadFailure(const char* text) {
  if (text == nullptr) text = "";
  slc::CopyText(lastLoadFailure_, text, sizeof lastLoadFailure_);
  if (strnlen(text, sizeof lastLoadFailure_) == sizeof lastLoadFailure_) {
    slc::EndAtGbkCharacter(lastLoadFailure_);
  }
}
