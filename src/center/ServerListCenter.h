// ServerListCenter.h: the list center object, the one implementation of
// IServerListCenter and of its second interface, ILoadStatus.
//
// The center owns seven lists (game types, kinds, servers, stations, bought rooms,
// regions, lobby servers), each a keyed map of live entries with a store of spare items,
// and the two version numbers that a load writes. It borrows the host's trace sink.
// Besides what the lists hold, it keeps, per KindID, the running 32-bit total of the
// OnlineCount of the listed servers of that kind, so that a recount of a kind is one
// lookup instead of a walk of every server; the total wraps exactly as a sum over the
// servers would. It also keeps, for ILoadStatus, why its last load failed.

#ifndef SERVERLISTCENTER_CENTER_SERVERLISTCENTER_H
#define SERVERLISTCENTER_CENTER_SERVERLISTCENTER_H

#include <cstdint>
#include <memory>

#include "ILoadStatus.h"
#include "IServerListCenter.h"
#include "platform/Platform.h"
#include "region/RegionInfo.h"
#include "store/RecordLists.h"

// IServerListCenter comes first, so the object pointer is the IServerListCenter pointer
// and the IUnknownEx pointer; ILoadStatus is a second table of the same object.
class CServerListCenter final : public IServerListCenter, public ILoadStatus {
 public:
  // Seven empty lists, each with the bucket count of its nominal size (Lifetime.cpp; the
  // bought rooms' buckets are made on their first insert), no trace sink, both version
  // numbers 0. Throws std::bad_alloc.
  CServerListCenter();

  // Frees every item and every region, listed or spare. The trace sink is not called.
  // Virtual through IServerListCenter except on Windows, where the table holds the
  // deleting destructor below instead.
  ~CServerListCenter();

  // IUnknownEx
  bool IsValid() override;
  bool Release() override;
  void* QueryInterface(const GUID& interfaceId, uint32_t version) override;

  // IServerListCenter, in the order of its table
  bool SetTraceSink(IUnknownEx* traceHost) override;
  bool InsertGameType(const tagGameType* gameType) override;
  bool InsertGameKind(const tagGameKind* gameKind) override;
  bool InsertGameServer(const tagGameServer* gameServer) override;
  bool InsertGameStation(const tagGameStation* gameStation) override;
  bool InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) override;
  bool InsertRegion(const tagRegion* region) override;
  bool InsertRegionGameType(const tagRegionGameType* link) override;
  bool InsertRegionGameKind(const tagRegionGameKind* link) override;
  bool InsertRegionGameStation(const tagRegionGameStation* link) override;
  bool InsertRegionGameServer(const tagRegionGameServer* link) override;
  bool InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link) override;
  bool InsertLobbys(const tagLobbys* lobbys) override;
  bool DeleteGameType(uint16_t typeId) override;
  bool DeleteGameKind(uint16_t kindId) override;
  bool DeleteGameServer(uint16_t kindId, uint16_t serverId) override;
  bool DeleteGameStation(uint16_t kindId, uint16_t stationId) override;
  CRegionInfo* EnumRegion(EnumPosition& position) override;
  const tagGameTypeItem* EnumGameType(EnumPosition& position) const override;
  const tagGameKindItem* EnumGameKind(EnumPosition& position) const override;
  const tagGameServerItem* EnumGameServer(EnumPosition& position) const override;
  const tagGameStationItem* EnumGameStation(EnumPosition& position) const override;
  const tagLobbysItem* EnumLobbys(EnumPosition& position) const override;
  const tagGameTypeItem* SearchGameType(uint16_t typeId) const override;
  const tagGameKindItem* SearchGameKind(uint16_t kindId) const override;
  const tagGameServerItem* SearchGameServer(uint16_t kindId, uint16_t serverId) const override;
  const tagGameStationItem* SearchGameStation(uint16_t kindId, uint16_t stationId) const override;
  bool IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) const override;
  const uint32_t* GetLobbysVersion() const override;
  const uint32_t* GetRegionVersion() const override;
  uint32_t GetRegionCount() const override;
  uint32_t GetGameTypeCount() const override;
  uint32_t GetGameKindCount() const override;
  uint32_t GetGameServerCount() const override;
  uint32_t GetGameStationCount() const override;
  uint32_t GetUserBuyRoomCount() const override;
  uint32_t GetLobbysCount() const override;
  void ResetServerList() override;
  void ClearGameServers() override;
  bool LoadServerList(const tagDataBaseInfo* databaseInfo) override;
  bool UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount) override;
#if defined(_WIN32)
  void* DeletingDestructor(uint32_t flags) override {
    return slc::RunDeletingDestructor(this, flags);
  }
#endif
  uint32_t GetOverdueRoomCount() const override;

  // ILoadStatus
  const char* GetLastLoadFailure() override { return lastLoadFailure_; }

  // Internal operations, for the center's own operations in other files (a load, an
  // insert, a removal); the tests drive them too.

  // Gives the kind (if listed) the total OnlineCount of the listed servers of its kind.
  void RecountKindOnline(uint16_t kindId);

  // The load-time online sum: adds to every listed kind the OnlineCount of the listed
  // servers of that kind.
  void AddServersOnlineToKinds();

  // Inserts a copy of the server into every region whose kind list holds its KindID.
  // A region that lists the server's key already keeps its copy.
  void PlaceGameServer(const tagGameServer& gameServer);

  // PlaceGameServer for every listed server.
  void PlaceServersInRegions();

  // Sends one line to the trace sink, when one is set.
  void TraceText(const char* text, uint32_t level);

  // Keeps text (GBK) as why the load under way failed, cut to the buffer at a character
  // boundary; null or empty clears it. Never allocates.
  void SetLoadFailure(const char* text);

 private:
  // The tests' view of the lists and the version numbers (tests/support/CenterPeer.h).
  friend class CenterPeer;

  void TraceRegistration(const tagGameServer& gameServer);

  // A router: hands the link's descriptor to the region that it names.
  template <class Link, class Descriptor>
  bool RouteToRegion(const Link* link, const Descriptor Link::*descriptor,
                     bool (slc::RegionInfo::*insert)(const Descriptor*));

  ITraceSink* traceSink_ = nullptr;  // borrowed from the host; never released

  slc::RecordList<tagGameType> gameTypes_;
  slc::RecordList<tagGameKind> gameKinds_;
  slc::RecordList<tagGameServer> gameServers_;
  slc::RecordList<tagGameStation> gameStations_;
  slc::RecordList<tagUserBuyRoom> userBuyRooms_;
  slc::ItemList<uint16_t, slc::RegionInfo> regions_;
  slc::RecordList<tagLobbys> lobbys_;

  uint32_t regionVersion_ = 0;  // written by the region loader
  uint32_t lobbysVersion_ = 0;  // written by the lobby loader

  // Per KindID, the sum (mod 2^32) of OnlineCount over the listed servers of that kind.
  std::unique_ptr<uint32_t[]> serverOnlineByKind_;

  // Why the last load failed (GBK), empty after a load that succeeded: a fixed buffer,
  // so that keeping a reason never fails, even while an error is being handled.
  char lastLoadFailure_[2048] = "";
};

#endif  // SERVERLISTCENTER_CENTER_SERVERLISTCENTER_H
