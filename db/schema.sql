-- The game catalogue that the list center loads: its tables.
--
-- Plain SQL that SQLite and PostgreSQL both accept. Identifiers are unquoted, so
-- PostgreSQL keeps them in lower case and SQLite as written; the procedures give their
-- result columns the exact names the loaders read. Integer ranges are checked here,
-- where a wrong value is entered, and not only when the catalogue is loaded: 16-bit
-- fields are INTEGER 0 to 65535, 32-bit fields BIGINT 0 to 4294967295, 8-bit fields
-- INTEGER 0 to 255. Texts are UTF-8; the database component hands them out as GBK.
--
-- There are no foreign keys on purpose: a link row may name a kind, station or region
-- that is missing or disabled, and the loaders skip such rows.

-- Categories of games.
CREATE TABLE GameTypeInfo (
  TypeID      INTEGER NOT NULL PRIMARY KEY CHECK (TypeID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  TypeName    TEXT    NOT NULL DEFAULT '',
  Disabled    INTEGER NOT NULL DEFAULT 0 CHECK (Disabled IN (0, 1))
);

-- Individual games, each of one type.
CREATE TABLE GameKindInfo (
  KindID      INTEGER NOT NULL PRIMARY KEY CHECK (KindID BETWEEN 0 AND 65535),
  TypeID      INTEGER NOT NULL CHECK (TypeID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  KindName    TEXT    NOT NULL DEFAULT '',
  ProcessName TEXT    NOT NULL DEFAULT '',
  MaxVersion  BIGINT  NOT NULL DEFAULT 0 CHECK (MaxVersion BETWEEN 0 AND 4294967295),
  Disabled    INTEGER NOT NULL DEFAULT 0 CHECK (Disabled IN (0, 1))
);

-- Sub-areas of a game kind. A station number is unique within its kind.
CREATE TABLE GameStationInfo (
  KindID      INTEGER NOT NULL CHECK (KindID BETWEEN 0 AND 65535),
  StationID   INTEGER NOT NULL CHECK (StationID BETWEEN 0 AND 65535),
  JoinID      INTEGER NOT NULL DEFAULT 0 CHECK (JoinID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  StationName TEXT    NOT NULL DEFAULT '',
  Disabled    INTEGER NOT NULL DEFAULT 0 CHECK (Disabled IN (0, 1)),
  PRIMARY KEY (KindID, StationID)
);

-- Rooms that users have bought. Overdue: 1 overdue, 0 paid up, 2 due soon; only 1
-- counts as overdue.
CREATE TABLE UserBuyRoom (
  KindID      INTEGER NOT NULL CHECK (KindID BETWEEN 0 AND 65535),
  RoomID      INTEGER NOT NULL CHECK (RoomID BETWEEN 0 AND 65535),
  UserID      BIGINT  NOT NULL CHECK (UserID BETWEEN 0 AND 4294967295),
  Accounts    TEXT    NOT NULL DEFAULT '',
  Overdue     BIGINT  NOT NULL DEFAULT 0 CHECK (Overdue BETWEEN 0 AND 4294967295),
  PRIMARY KEY (KindID, RoomID)
);

-- Lobby servers: where clients enter the platform.
CREATE TABLE LobbysInfo (
  LobbysID    BIGINT  NOT NULL PRIMARY KEY CHECK (LobbysID BETWEEN 0 AND 4294967295),
  Addr        TEXT    NOT NULL,
  Port        INTEGER NOT NULL CHECK (Port BETWEEN 0 AND 65535),
  Name        TEXT    NOT NULL DEFAULT '',
  TestVersion INTEGER NOT NULL DEFAULT 0 CHECK (TestVersion BETWEEN 0 AND 255),
  Disabled    INTEGER NOT NULL DEFAULT 0 CHECK (Disabled IN (0, 1))
);

-- Regions: filtered views of the catalogue, each served by a lobby.
CREATE TABLE RegionInfo (
  RegionID    INTEGER NOT NULL PRIMARY KEY CHECK (RegionID BETWEEN 0 AND 65535),
  RegionName  TEXT    NOT NULL DEFAULT '',
  LobbysID    BIGINT  NOT NULL DEFAULT 0 CHECK (LobbysID BETWEEN 0 AND 4294967295),
  TestVersion INTEGER NOT NULL DEFAULT 0 CHECK (TestVersion BETWEEN 0 AND 255),
  Disabled    INTEGER NOT NULL DEFAULT 0 CHECK (Disabled IN (0, 1))
);

-- The game types a region offers, in the region's own order.
CREATE TABLE RegionTypeInfo (
  RegionID    INTEGER NOT NULL CHECK (RegionID BETWEEN 0 AND 65535),
  TypeID      INTEGER NOT NULL CHECK (TypeID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  PRIMARY KEY (RegionID, TypeID)
);

-- The game kinds a region offers, each under the type and order the region gives it.
CREATE TABLE RegionKindInfo (
  RegionID    INTEGER NOT NULL CHECK (RegionID BETWEEN 0 AND 65535),
  KindID      INTEGER NOT NULL CHECK (KindID BETWEEN 0 AND 65535),
  TypeID      INTEGER NOT NULL CHECK (TypeID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  PRIMARY KEY (RegionID, KindID)
);

-- The game stations a region offers, in the region's own order.
CREATE TABLE RegionStationInfo (
  RegionID    INTEGER NOT NULL CHECK (RegionID BETWEEN 0 AND 65535),
  StationID   INTEGER NOT NULL CHECK (StationID BETWEEN 0 AND 65535),
  SortID      INTEGER NOT NULL DEFAULT 0 CHECK (SortID BETWEEN 0 AND 65535),
  PRIMARY KEY (RegionID, StationID)
);

-- Version numbers that clients compare with their own copies: 'Lobbys' for the lobby
-- list, 'Region' for the regions.
CREATE TABLE CatalogueVersion (
  VersionName TEXT    NOT NULL PRIMARY KEY,
  Version     BIGINT  NOT NULL DEFAULT 0 CHECK (Version BETWEEN 0 AND 4294967295)
);
