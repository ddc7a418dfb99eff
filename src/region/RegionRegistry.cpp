// The center's side of regions: registering them, routing region entries to the region
// they name, handing regions out, and placing game servers into every region that offers
// their kind.

#include "module/ServerListCenter.h"

using slc::RegionInfo;

bool CServerListCenter::InsertRegion(const tagRegion* region) {
  if (region == nullptr) return false;
  try {
    // A reused region object comes back reset; a new one is built with empty lists.
    return regions_.Insert(region->RegionID,
                           [region](RegionInfo& info) { info.SetRegionInfo(region); }) != nullptr;
  } catch (...) {
    return false;
  }
}

template <class Link, class Descriptor>
bool CServerListCenter::RouteToRegion(const Link* link, const Descriptor Link::*descriptor,
                                      bool (RegionInfo::*insert)(const Descriptor*)) {
  if (link == nullptr) return false;
  RegionInfo* region = regions_.Find(link->RegionID);
  if (region == nullptr) return false;
  return (region->*insert)(&(link->*descriptor));
}

bool CServerListCenter::InsertRegionGameType(const tagRegionGameType* link) {
  return RouteToRegion(link, &tagRegionGameType::GameType, &RegionInfo::InsertGameType);
}

bool CServerListCenter::InsertRegionGameKind(const tagRegionGameKind* link) {
  return RouteToRegion(link, &tagRegionGameKind::GameKind, &RegionInfo::InsertGameKind);
}

bool CServerListCenter::InsertRegionGameStation(const tagRegionGameStation* link) {
  return RouteToRegion(link, &tagRegionGameStation::GameStation, &RegionInfo::InsertGameStation);
}

bool CServerListCenter::InsertRegionGameServer(const tagRegionGameServer* link) {
  return RouteToRegion(link, &tagRegionGameServer::GameServer, &RegionInfo::InsertGameServer);
}

bool CServerListCenter::InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link) {
  return RouteToRegion(link, &tagRegionUserBuyRoom::UserBuyRoom, &RegionInfo::InsertUserBuyRoom);
}

CRegionInfo* CServerListCenter::EnumRegion(EnumPosition& position) {
  return regions_.Enum(position);
}

uint32_t CServerListCenter::GetRegionCount() const { return regions_.Count(); }

void CServerListCenter::PlaceGameServer(const tagGameServer& gameServer) {
  // A region that lists the server's key already refuses it; the answers are not needed.
  regions_.ForEach([&gameServer](RegionInfo& region) {
    if (region.OffersKind(gameServer.KindID)) region.InsertGameServer(&gameServer);
  });
}

void CServerListCenter::PlaceServersInRegions() {
  if (regions_.Count() == 0) return;
  gameServers_.ForEach(
      [this](const tagGameServerItem& item) { PlaceGameServer(item.GameServer); });
}
