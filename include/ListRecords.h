// ListRecords.h: the fixed-layout records that cross the list center's interface.
//
// The host passes descriptors to the insert operations and connection parameters to
// LoadServerList; the list center hands back pointers to its own stored items. Every
// record is little-endian, naturally aligned, holds only unsigned integers and
// fixed-capacity NUL-terminated GBK text, holds no pointers, and is copied byte for byte,
// padding included. Every size and offset below is part of the contract with the host
// and is checked at compile time.

#ifndef SERVERLISTCENTER_LISTRECORDS_H
#define SERVERLISTCENTER_LISTRECORDS_H

#include <cstddef>
#include <cstdint>

// A game type: a category of games. Key: TypeID.
struct tagGameType {
  uint16_t SortID;    // display order
  uint16_t TypeID;    // the type's identity
  char TypeName[32];  // name of the type
};

// A game kind: one game. Key: KindID.
struct tagGameKind {
  uint16_t SortID;       // display order
  uint16_t TypeID;       // the type this kind belongs to
  uint16_t KindID;       // the kind's identity
  uint8_t Padding[2];    // never set by the loaders
  uint32_t MaxVersion;   // carried for the host
  uint32_t OnlineCount;  // users online in this kind: the total of its servers
  char KindName[32];     // name of the kind
  char ProcessName[32];  // process name, carried for the host
};

// A running game server, registered by the host. Key: (ServerID << 16) | KindID.
// The component reads only the named fields; the HostData bytes, and the bytes after
// ServerName's NUL, belong to the host and are carried through unchanged.
struct tagGameServer {
  uint8_t HostData1[2];
  uint16_t KindID;     // the kind the server runs
  uint16_t ServerID;   // the server's identity within its kind
  uint16_t StationID;  // the station it serves; read only for the registration line
  uint8_t HostData2[16];
  uint32_t OnlineCount;  // users online on this server, summed into its kind
  uint8_t HostData3[1];
  char ServerName[35];  // the server's name; read only for the registration line
};

// A game station: a sub-area of a game kind. Key: (StationID << 16) | KindID.
struct tagGameStation {
  uint16_t SortID;       // display order
  uint16_t KindID;       // the kind the station belongs to
  uint16_t JoinID;       // carried for the host
  uint16_t StationID;    // the station's identity within its kind
  char StationName[32];  // name of the station
};

// A room that a user has bought. Key: (RoomID << 16) | KindID.
struct tagUserBuyRoom {
  uint16_t KindID;    // the kind of the room
  uint16_t RoomID;    // the room's identity within its kind
  uint32_t UserID;    // the buyer
  uint32_t Overdue;   // exactly 1 means overdue; any other value means not overdue
  char Accounts[32];  // the buyer's account name
};

// A region's descriptor. Key: RegionID.
struct tagRegion {
  uint16_t RegionID;    // the region's identity
  uint8_t TestVersion;  // carried for the host
  uint8_t Padding[1];   // never set by the loaders
  uint32_t LobbysID;    // the lobby entry this region refers to; never followed
  char RegionName[32];  // name of the region
};

// A lobby server entry. Key: LobbysID, all 32 bits.
struct tagLobbys {
  uint32_t LobbysID;    // the entry's identity
  uint16_t Port;        // the lobby server's port
  uint8_t TestVersion;  // carried for the host
  char Addr[64];        // the lobby server's address as text
  char Name[32];        // name of the entry
  uint8_t Padding[1];   // never set by the loaders
};

// Region link records: a RegionID followed by one descriptor at its own alignment. They
// are the arguments of the center's region routers (InsertRegionGameType and siblings).
struct tagRegionGameType {
  uint16_t RegionID;
  tagGameType GameType;
};

struct tagRegionGameKind {
  uint16_t RegionID;
  uint8_t Padding[2];
  tagGameKind GameKind;
};

struct tagRegionGameStation {
  uint16_t RegionID;
  tagGameStation GameStation;
};

struct tagRegionGameServer {
  uint16_t RegionID;
  uint8_t Padding[2];
  tagGameServer GameServer;
};

struct tagRegionUserBuyRoom {
  uint16_t RegionID;
  uint8_t Padding[2];
  tagUserBuyRoom UserBuyRoom;
};

// The database connection parameters, the argument of LoadServerList. The address is
// an IPv4 address in network byte order: the byte at offset 4 is the first number of
// the dotted form. The component reads each text up to its NUL, and never more than 31
// bytes of it.
struct tagDataBaseInfo {
  uint16_t DataBasePort;  // the database server's port; 0 selects the embedded database
  uint8_t Padding[2];
  uint32_t DataBaseAddr;  // IPv4 address, first number in the lowest byte
  char ConnectText1[32];  // handed to the database component second
  char ConnectText2[32];  // handed to the database component third
  char ConnectText3[32];  // handed to the database component first
};

// Stored items: what the lists hold and what searches and enumerations return. The
// pointers stay owned by the list center (or the region) that handed them out.
struct tagGameTypeItem {
  tagGameType GameType;
};

struct tagGameKindItem {
  tagGameKind GameKind;
};

struct tagGameServerItem {
  uint32_t UpdateTime;  // low 32 bits of the time, in seconds since 1970-01-01 UTC, of
                        // the insertion or the last UpdateServerOnline; for the host
  tagGameServer GameServer;
};

struct tagGameStationItem {
  tagGameStation GameStation;
};

struct tagUserBuyRoomItem {
  tagUserBuyRoom UserBuyRoom;
};

struct tagLobbysItem {
  tagLobbys Lobbys;
};

// The layouts are the contract; the compiler checks every documented size and offset.
static_assert(sizeof(tagGameType) == 36, "tagGameType layout");
static_assert(offsetof(tagGameType, SortID) == 0 && offsetof(tagGameType, TypeID) == 2 &&
                  offsetof(tagGameType, TypeName) == 4,
              "tagGameType layout");

static_assert(sizeof(tagGameKind) == 80, "tagGameKind layout");
static_assert(offsetof(tagGameKind, SortID) == 0 && offsetof(tagGameKind, TypeID) == 2 &&
                  offsetof(tagGameKind, KindID) == 4 && offsetof(tagGameKind, Padding) == 6 &&
                  offsetof(tagGameKind, MaxVersion) == 8 &&
                  offsetof(tagGameKind, OnlineCount) == 12 &&
                  offsetof(tagGameKind, KindName) == 16 && offsetof(tagGameKind, ProcessName) == 48,
              "tagGameKind layout");

static_assert(sizeof(tagGameServer) == 64, "tagGameServer layout");
static_assert(offsetof(tagGameServer, HostData1) == 0 && offsetof(tagGameServer, KindID) == 2 &&
                  offsetof(tagGameServer, ServerID) == 4 &&
                  offsetof(tagGameServer, StationID) == 6 &&
                  offsetof(tagGameServer, HostData2) == 8 &&
                  offsetof(tagGameServer, OnlineCount) == 24 &&
                  offsetof(tagGameServer, HostData3) == 28 &&
                  offsetof(tagGameServer, ServerName) == 29,
              "tagGameServer layout");

static_assert(sizeof(tagGameStation) == 40, "tagGameStation layout");
static_assert(offsetof(tagGameStation, SortID) == 0 && offsetof(tagGameStation, KindID) == 2 &&
                  offsetof(tagGameStation, JoinID) == 4 &&
                  offsetof(tagGameStation, StationID) == 6 &&
                  offsetof(tagGameStation, StationName) == 8,
              "tagGameStation layout");

static_assert(sizeof(tagUserBuyRoom) == 44, "tagUserBuyRoom layout");
static_assert(offsetof(tagUserBuyRoom, KindID) == 0 && offsetof(tagUserBuyRoom, RoomID) == 2 &&
                  offsetof(tagUserBuyRoom, UserID) == 4 && offsetof(tagUserBuyRoom, Overdue) == 8 &&
                  offsetof(tagUserBuyRoom, Accounts) == 12,
              "tagUserBuyRoom layout");

static_assert(sizeof(tagRegion) == 40, "tagRegion layout");
static_assert(offsetof(tagRegion, RegionID) == 0 && offsetof(tagRegion, TestVersion) == 2 &&
                  offsetof(tagRegion, Padding) == 3 && offsetof(tagRegion, LobbysID) == 4 &&
                  offsetof(tagRegion, RegionName) == 8,
              "tagRegion layout");

static_assert(sizeof(tagLobbys) == 104, "tagLobbys layout");
static_assert(offsetof(tagLobbys, LobbysID) == 0 && offsetof(tagLobbys, Port) == 4 &&
                  offsetof(tagLobbys, TestVersion) == 6 && offsetof(tagLobbys, Addr) == 7 &&
                  offsetof(tagLobbys, Name) == 71 && offsetof(tagLobbys, Padding) == 103,
              "tagLobbys layout");

static_assert(sizeof(tagRegionGameType) == 38 && offsetof(tagRegionGameType, RegionID) == 0 &&
                  offsetof(tagRegionGameType, GameType) == 2,
              "tagRegionGameType layout");
static_assert(sizeof(tagRegionGameKind) == 84 && offsetof(tagRegionGameKind, RegionID) == 0 &&
                  offsetof(tagRegionGameKind, Padding) == 2 &&
                  offsetof(tagRegionGameKind, GameKind) == 4,
              "tagRegionGameKind layout");
static_assert(sizeof(tagRegionGameStation) == 42 && offsetof(tagRegionGameStation, RegionID) == 0 &&
                  offsetof(tagRegionGameStation, GameStation) == 2,
              "tagRegionGameStation layout");
static_assert(sizeof(tagRegionGameServer) == 68 && offsetof(tagRegionGameServer, RegionID) == 0 &&
                  offsetof(tagRegionGameServer, Padding) == 2 &&
                  offsetof(tagRegionGameServer, GameServer) == 4,
              "tagRegionGameServer layout");
static_assert(sizeof(tagRegionUserBuyRoom) == 48 && offsetof(tagRegionUserBuyRoom, RegionID) == 0 &&
                  offsetof(tagRegionUserBuyRoom, Padding) == 2 &&
                  offsetof(tagRegionUserBuyRoom, UserBuyRoom) == 4,
              "tagRegionUserBuyRoom layout");

static_assert(sizeof(tagDataBaseInfo) == 104, "tagDataBaseInfo layout");
static_assert(offsetof(tagDataBaseInfo, DataBasePort) == 0 &&
                  offsetof(tagDataBaseInfo, Padding) == 2 &&
                  offsetof(tagDataBaseInfo, DataBaseAddr) == 4 &&
                  offsetof(tagDataBaseInfo, ConnectText1) == 8 &&
                  offsetof(tagDataBaseInfo, ConnectText2) == 40 &&
                  offsetof(tagDataBaseInfo, ConnectText3) == 72,
              "tagDataBaseInfo layout");

static_assert(sizeof(tagGameTypeItem) == 36, "tagGameTypeItem layout");
static_assert(sizeof(tagGameKindItem) == 80, "tagGameKindItem layout");
static_assert(sizeof(tagGameServerItem) == 68 && offsetof(tagGameServerItem, UpdateTime) == 0 &&
                  offsetof(tagGameServerItem, GameServer) == 4,
              "tagGameServerItem layout");
static_assert(sizeof(tagGameStationItem) == 40, "tagGameStationItem layout");
static_assert(sizeof(tagUserBuyRoomItem) == 44, "tagUserBuyRoomItem layout");
static_assert(sizeof(tagLobbysItem) == 104, "tagLobbysItem layout");

#endif  // SERVERLISTCENTER_LISTRECORDS_H
