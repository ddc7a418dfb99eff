// The center's inserts: each adds a copy of one record and never updates a listed entry.
// Registering a game server also announces it, recounts its kind and places it into the
// regions that offer its kind. A region's own entries are routed to the region that
// their link names.

#include <cstdio>
#include <cstring>

#include "center/ServerListCenter.h"

using slc::InsertRecord;
using slc::RegionInfo;

namespace {

// 【%s  KindID：%u StationID：%u  ServerID：%u】注册成功, in GBK. The name is printed with
// an explicit length because a host may fill all of its field without a NUL.
constexpr char kRegistrationFormat[] =
    "\xA1\xBE"  // 【
    "%.*s  KindID"
    "\xA3\xBA"  // ：
    "%u StationID"
    "\xA3\xBA"  // ：
    "%u  ServerID"
    "\xA3\xBA"  // ：
    "%u"
    "\xA1\xBF"                           // 】
    "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6";  // 注册成功

}  // namespace

bool CServerListCenter::InsertGameType(const tagGameType* gameType) {
  return InsertRecord(gameTypes_, gameType) != nullptr;
}

bool CServerListCenter::InsertGameKind(const tagGameKind* gameKind) {
  return InsertRecord(gameKinds_, gameKind) != nullptr;
}

bool CServerListCenter::InsertGameStation(const tagGameStation* gameStation) {
  return InsertRecord(gameStations_, gameStation) != nullptr;
}

bool CServerListCenter::InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) {
  return InsertRecord(userBuyRooms_, userBuyRoom) != nullptr;
}

bool CServerListCenter::InsertLobbys(const tagLobbys* lobbys) {
  return InsertRecord(lobbys_, lobbys) != nullptr;
}

bool CServerListCenter::InsertGameServer(const tagGameServer* gameServer) {
  tagGameServerItem* item = InsertRecord(gameServers_, gameServer);
  if (item == nullptr) return false;
  const tagGameServer& server = item->GameServer;
  serverOnlineByKind_[server.KindID] += server.OnlineCount;
  // The server stays listed whatever happens below; a failure there only turns the
  // answer into false, and what was done stays done.
  try {
    TraceRegistration(*gameServer);
    RecountKindOnline(server.KindID);
    PlaceGameServer(*gameServer);
  } catch (...) {
    return false;
  }
  return true;
}

void CServerListCenter::TraceRegistration(const tagGameServer& gameServer) {
  if (traceSink_ == nullptr) return;
  char line[256] = {};
  const int nameLength =
      static_cast<int>(strnlen(gameServer.ServerName, sizeof gameServer.ServerName));
  std::snprintf(line, sizeof line, kRegistrationFormat, nameLength, gameServer.ServerName,
                static_cast<unsigned>(gameServer.KindID),
                static_cast<unsigned>(gameServer.StationID),
                static_cast<unsigned>(gameServer.ServerID));
  traceSink_->TraceText(line, TRACE_LEVEL_REGISTRATION);
}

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
