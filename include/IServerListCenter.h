// IServerListCenter.h: the game catalogue held in memory by the list center component.
//
// The host loads the component's library (ServerListCenter.dll, libServerListCenter.so),
// finds the factory CreateServerListCenter by name, and asks it for IServerListCenter at
// VER_IServerListCenter. From then on it talks only to that interface and to the region
// objects (CRegionInfo) that EnumRegion hands out. One Release ends the center and every
// item and region it holds; nothing is reference counted.
//
// The catalogue has seven lists: game types, game kinds, game stations, game servers,
// user-bought rooms, lobby servers and regions. A region is a filtered view with its own
// copies of types, kinds, servers, stations and bought rooms. The host registers game
// servers at run time; the rest is loaded from the database by LoadServerList. The center
// keeps every game kind's OnlineCount equal to the total of its servers, places every
// registered server into each region that offers its kind, and sends two kinds of line
// to the host's trace sink: a registered server (level 3) and a database error (level 2).
//
// Pointers returned by searches and enumerations point at the center's (or the region's)
// own items. They stay valid memory for the owner's life; once their entry is deleted,
// cleared or reset, the item may be reused for another entry.
//
// Exceptions: only LoadServerList can throw (see there for what it passes on). Every
// other operation, of the center and of its regions, never throws: an insert that runs
// out of memory answers false, and removals (deletes, ClearGameServers, ResetServerList,
// ResetRegion) never allocate at all.
//
// Threads: the component starts none and locks nothing. REQUIRES: the host calls it from
// one thread at a time.

#ifndef SERVERLISTCENTER_ISERVERLISTCENTER_H
#define SERVERLISTCENTER_ISERVERLISTCENTER_H

#include <cstdint>

#include "ComponentModel.h"
#include "ListRecords.h"

// {80533956-98E0-43E4-A60E-11FF0AB93C2F}, version 1.2.1
inline constexpr GUID IID_IServerListCenter = {
    0x80533956, 0x98E0, 0x43E4, {0xA6, 0x0E, 0x11, 0xFF, 0x0A, 0xB9, 0x3C, 0x2F}};
inline constexpr uint32_t VER_IServerListCenter = 0x01020100;

// The exported factory, found by this name in the component's library. It has the form
// ComponentFactory and grants IServerListCenter and IUnknownEx, both the same object.
#define SERVERLISTCENTER_FACTORY_NAME "CreateServerListCenter"

// An enumeration cursor, owned by the caller and passed by reference. Null means no walk
// is under way: the next call starts at the first entry. After the call that returns the
// last entry the cursor is null again, so calling on starts a new walk. A cursor means
// something only to the operation that produced it, for an unchanged list; after any
// change of the list, start again from null.
//
// So a walk ends when the cursor is null after a call, not when a call returns null:
// `while (auto* kind = center->EnumGameKind(position))` never ends on a list with
// entries. Every Enum operation is walked so:
//
//   EnumPosition position = nullptr;
//   do {
//     const tagGameKindItem* kind = center->EnumGameKind(position);
//     if (kind == nullptr) break;  // the list is empty
//     ...                          // use kind
//   } while (position != nullptr);
//
// or by exactly as many calls from a null cursor as the list's count.
typedef void* EnumPosition;

// One region: its descriptor and five lists of its own copies. The host never creates or
// destroys a region; it receives regions from IServerListCenter::EnumRegion and calls
// these operations directly. Entries leave a region only all together, by ResetRegion;
// nothing that later happens to the center's lists reaches a region's copies.
class CRegionInfo {
  // The first entry of the table (see SLC_DESTRUCTOR_ENTRY). Regions are destroyed only
  // by the list center that owns them.
  SLC_DESTRUCTOR_ENTRY(CRegionInfo);

 public:
  // Copies the whole 40-byte descriptor in. Always returns true.
  // REQUIRES: region != nullptr.
  virtual bool SetRegionInfo(const tagRegion* region) = 0;

  // The region's own descriptor (not a copy); all zeros after a reset.
  virtual const tagRegion* GetRegionInfo() const = 0;

  // Zeroes the descriptor and moves every item of the five lists into the region's
  // stores for reuse. Always returns true; never allocates and never throws.
  virtual bool ResetRegion() = 0;

  // Each adds a copy of the record under its key. False when the record is null, its key
  // is listed already (the listed copy is never updated), or no item could be obtained
  // (memory is short; nothing is thrown). A server copy is stamped with the current time.
  virtual bool InsertGameType(const tagGameType* gameType) = 0;
  virtual bool InsertGameKind(const tagGameKind* gameKind) = 0;
  virtual bool InsertGameServer(const tagGameServer* gameServer) = 0;
  virtual bool InsertGameStation(const tagGameStation* gameStation) = 0;
  virtual bool InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) = 0;

  // Each returns the next listed item of its list, or null when the list is empty; see
  // EnumPosition for the cursor protocol. A walk stops when the cursor is null again:
  //   EnumPosition p = nullptr;
  //   do { auto* item = region->EnumGameServer(p); if (!item) break; ... } while (p);
  virtual const tagGameTypeItem* EnumGameType(EnumPosition& position) const = 0;
  virtual const tagGameKindItem* EnumGameKind(EnumPosition& position) const = 0;
  virtual const tagGameServerItem* EnumGameServer(EnumPosition& position) const = 0;
  virtual const tagGameStationItem* EnumGameStation(EnumPosition& position) const = 0;
  virtual const tagUserBuyRoomItem* EnumUserBuyRoom(EnumPosition& position) const = 0;

  // The number of listed entries of each list.
  virtual uint32_t GetGameTypeCount() const = 0;
  virtual uint32_t GetGameKindCount() const = 0;
  virtual uint32_t GetGameServerCount() const = 0;
  virtual uint32_t GetGameStationCount() const = 0;
  virtual uint32_t GetUserBuyRoomCount() const = 0;
};

// The list center. The order of the operations is the order of the interface's table and
// is part of the contract with the host.
class IServerListCenter : public IUnknownEx {
 public:
  // Asks traceHost for ITraceSink at VER_ITraceSink and keeps what it answers, replacing
  // any sink set before (which is not released or told). True when a sink is now set;
  // false for a null argument or a host object that refuses, and then no line is sent.
  // The sink is borrowed: the center never releases it.
  virtual bool SetTraceSink(IUnknownEx* traceHost) = 0;

  // Inserts add a copy of the record under its key and never update a listed entry:
  // false for a null record, a key listed already, or exhausted memory (never thrown).
  // InsertGameServer also sends the registration line (level 3), recounts the kind's
  // OnlineCount, and places a copy into every region whose kind list holds its KindID.
  virtual bool InsertGameType(const tagGameType* gameType) = 0;
  virtual bool InsertGameKind(const tagGameKind* gameKind) = 0;
  virtual bool InsertGameServer(const tagGameServer* gameServer) = 0;
  virtual bool InsertGameStation(const tagGameStation* gameStation) = 0;
  virtual bool InsertUserBuyRoom(const tagUserBuyRoom* userBuyRoom) = 0;

  // Registers a new region; false for a null descriptor or a RegionID registered already
  // (the registered region keeps its descriptor and lists).
  virtual bool InsertRegion(const tagRegion* region) = 0;

  // The routers hand the embedded descriptor to the region that the link names and
  // return its answer; false for a null link or a RegionID no region bears. They never
  // consult the center's own lists.
  virtual bool InsertRegionGameType(const tagRegionGameType* link) = 0;
  virtual bool InsertRegionGameKind(const tagRegionGameKind* link) = 0;
  virtual bool InsertRegionGameStation(const tagRegionGameStation* link) = 0;
  virtual bool InsertRegionGameServer(const tagRegionGameServer* link) = 0;
  virtual bool InsertRegionUserBuyRoom(const tagRegionUserBuyRoom* link) = 0;

  virtual bool InsertLobbys(const tagLobbys* lobbys) = 0;

  // Deletes move the entry's item into its store for reuse; false when nothing is
  // listed under the key. No delete cascades or reaches the regions. DeleteGameServer
  // recounts the kind's OnlineCount. Deletes never allocate and never throw.
  virtual bool DeleteGameType(uint16_t typeId) = 0;
  virtual bool DeleteGameKind(uint16_t kindId) = 0;
  virtual bool DeleteGameServer(uint16_t kindId, uint16_t serverId) = 0;
  virtual bool DeleteGameStation(uint16_t kindId, uint16_t stationId) = 0;

  // Enumerations: the next entry of the list, or null when it is empty; see EnumPosition.
  // A walk stops when the cursor is null again, not when a call returns null:
  //   EnumPosition p = nullptr;
  //   do { CRegionInfo* region = center->EnumRegion(p); if (!region) break; ... } while (p);
  virtual CRegionInfo* EnumRegion(EnumPosition& position) = 0;
  virtual const tagGameTypeItem* EnumGameType(EnumPosition& position) const = 0;
  virtual const tagGameKindItem* EnumGameKind(EnumPosition& position) const = 0;
  virtual const tagGameServerItem* EnumGameServer(EnumPosition& position) const = 0;
  virtual const tagGameStationItem* EnumGameStation(EnumPosition& position) const = 0;
  virtual const tagLobbysItem* EnumLobbys(EnumPosition& position) const = 0;

  // Searches by key: the center's own item, or null when nothing is listed under it.
  // Composite keys take the second identifier in the high 16 bits and KindID in the
  // low 16 bits, so (7, 3) and (3, 7) are different entries.
  virtual const tagGameTypeItem* SearchGameType(uint16_t typeId) const = 0;
  virtual const tagGameKindItem* SearchGameKind(uint16_t kindId) const = 0;
  virtual const tagGameServerItem* SearchGameServer(uint16_t kindId, uint16_t serverId) const = 0;
  virtual const tagGameStationItem* SearchGameStation(uint16_t kindId,
                                                      uint16_t stationId) const = 0;

  // True when the room is listed and its Overdue field is exactly 1.
  virtual bool IsUserBuyRoomOverdue(uint16_t kindId, uint16_t roomId) const = 0;

  // The addresses of the center's version numbers: the same address for the center's
  // life; the numbers are 0 until a load writes them.
  virtual const uint32_t* GetLobbysVersion() const = 0;
  virtual const uint32_t* GetRegionVersion() const = 0;

  // The number of listed entries of each list (spare items are not counted).
  virtual uint32_t GetRegionCount() const = 0;
  virtual uint32_t GetGameTypeCount() const = 0;
  virtual uint32_t GetGameKindCount() const = 0;
  virtual uint32_t GetGameServerCount() const = 0;
  virtual uint32_t GetGameStationCount() const = 0;
  virtual uint32_t GetUserBuyRoomCount() const = 0;
  virtual uint32_t GetLobbysCount() const = 0;

  // Empties the types, kinds, stations, bought rooms and regions (each region reset).
  // Game servers, lobby servers and both version numbers stay. Never allocates and never
  // throws.
  virtual void ResetServerList() = 0;

  // Empties the game server list. No kind is recounted and the regions keep their copies.
  // Never allocates and never throws.
  virtual void ClearGameServers() = 0;

  // Refills the catalogue from the database described by databaseInfo: resets the
  // catalogue, then loads types, kinds, stations, bought rooms, regions and their lists
  // and the lobby servers, gives every loaded kind the total of the registered servers
  // and places those servers into the loaded regions. False when the database component
  // cannot be created, the connection is refused, or the database reports an error
  // (traced at level 2); the center's ILoadStatus (ILoadStatus.h) then says why. Nothing
  // is rolled back. REQUIRES: databaseInfo is a filled record.
  // Throws what the load passes on: std::bad_alloc when the load's own index of stations
  // cannot be made (before anything is reset, so the catalogue is as it was), and whatever
  // the database component throws other than IADOError* (on Windows each such failure is
  // a trace line at level 2 and false instead). A time limit bounds every
  // procedure (the database component's setting CORVATH_QUERY_TIMEOUT, 30 seconds by
  // default); a procedure that runs out of it is a database error.
  virtual bool LoadServerList(const tagDataBaseInfo* databaseInfo) = 0;

  // Stores the server's new online count and time stamp and recounts its kind. False
  // when no such server is listed.
  virtual bool UpdateServerOnline(uint16_t kindId, uint16_t serverId, uint32_t onlineCount) = 0;

  // The center ends through Release; its destructor has its place in the table here, as
  // its 45th entry (see SLC_DESTRUCTOR_ENTRY).
  SLC_DESTRUCTOR_ENTRY(IServerListCenter);

 public:
  // The number of listed bought rooms whose Overdue field is exactly 1.
  virtual uint32_t GetOverdueRoomCount() const = 0;
};

#endif  // SERVERLISTCENTER_ISERVERLISTCENTER_H
