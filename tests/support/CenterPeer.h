// CenterPeer.h: what tests and benchmarks see of a CServerListCenter beyond its
// interface: its lists as they stand, maps and stores, and its two version numbers,
// writable. The production class keeps no members for them; it names this peer as its
// friend instead.

#ifndef SERVERLISTCENTER_TESTS_CENTERPEER_H
#define SERVERLISTCENTER_TESTS_CENTERPEER_H

#include <cstdint>

#include "center/ServerListCenter.h"

class CenterPeer {
 public:
  static const slc::RecordList<tagGameType>& GameTypes(const CServerListCenter& center) {
    return center.gameTypes_;
  }
  static const slc::RecordList<tagGameKind>& GameKinds(const CServerListCenter& center) {
    return center.gameKinds_;
  }
  static const slc::RecordList<tagGameServer>& GameServers(const CServerListCenter& center) {
    return center.gameServers_;
  }
  static const slc::RecordList<tagGameStation>& GameStations(const CServerListCenter& center) {
    return center.gameStations_;
  }
  static const slc::RecordList<tagUserBuyRoom>& UserBuyRooms(const CServerListCenter& center) {
    return center.userBuyRooms_;
  }
  static const slc::ItemList<uint16_t, slc::RegionInfo>& Regions(const CServerListCenter& center) {
    return center.regions_;
  }
  static const slc::RecordList<tagLobbys>& Lobbys(const CServerListCenter& center) {
    return center.lobbys_;
  }

  // The numbers GetRegionVersion and GetLobbysVersion point to, as a load writes them.
  static uint32_t& RegionVersion(CServerListCenter& center) { return center.regionVersion_; }
  static uint32_t& LobbysVersion(CServerListCenter& center) { return center.lobbysVersion_; }
};

#endif  // SERVERLISTCENTER_TESTS_CENTERPEER_H
