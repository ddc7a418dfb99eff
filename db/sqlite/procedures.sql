-- The eleven stored procedures of the catalogue, for SQLite: each is a view named
-- exactly like the procedure, which the database component runs as
-- SELECT * FROM "<name>". The column list of each view is the result the loaders read;
-- db/postgres/procedures.sql gives the same names, order and rows for PostgreSQL.
-- Run after db/schema.sql.

-- Game types in use.
CREATE VIEW "GSP_GP_LoadTypeInfo" (TypeID, SortID, TypeName) AS
  SELECT TypeID, SortID, TypeName FROM GameTypeInfo
  WHERE Disabled = 0 ORDER BY SortID, TypeID;

-- Game kinds in use.
CREATE VIEW "GSP_GP_LoadKindInfo" (TypeID, KindID, SortID, MaxVersion, KindName, ProcessName) AS
  SELECT TypeID, KindID, SortID, MaxVersion, KindName, ProcessName FROM GameKindInfo
  WHERE Disabled = 0 ORDER BY SortID, KindID;

-- Game stations in use.
CREATE VIEW "GSP_GP_LoadStationInfo" (SortID, KindID, JoinID, StationID, StationName) AS
  SELECT SortID, KindID, JoinID, StationID, StationName FROM GameStationInfo
  WHERE Disabled = 0 ORDER BY KindID, SortID, StationID;

-- Every bought room, overdue or not.
CREATE VIEW "GSP_GP_LoadUserBuyRoom" (KindID, RoomID, UserID, Overdue, Accounts) AS
  SELECT KindID, RoomID, UserID, Overdue, Accounts FROM UserBuyRoom
  ORDER BY KindID, RoomID;

-- The lobby list's version: one row.
CREATE VIEW "GSP_GP_LoadLobbysVersion" (Version) AS
  SELECT Version FROM CatalogueVersion WHERE VersionName = 'Lobbys';

-- Lobby servers in use.
CREATE VIEW "GSP_GP_LoadLobbys" (LobbysID, Addr, Port, Name, TestVersion) AS
  SELECT LobbysID, Addr, Port, Name, TestVersion FROM LobbysInfo
  WHERE Disabled = 0 ORDER BY LobbysID;

-- The regions' version: one row.
CREATE VIEW "GSP_GP_LoadRegionVersion" (Version) AS
  SELECT Version FROM CatalogueVersion WHERE VersionName = 'Region';

-- Regions in use.
CREATE VIEW "GSP_GP_LoadRegion" (RegionID, TestVersion, LobbysID, RegionName) AS
  SELECT RegionID, TestVersion, LobbysID, RegionName FROM RegionInfo
  WHERE Disabled = 0 ORDER BY RegionID;

-- The types of the regions in use.
CREATE VIEW "GSP_GP_LoadRegionTypeInfo" (RegionID, TypeID, SortID) AS
  SELECT RegionID, TypeID, SortID FROM RegionTypeInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, TypeID;

-- The kinds of the regions in use.
CREATE VIEW "GSP_GP_LoadRegionKindInfo" (RegionID, TypeID, KindID, SortID) AS
  SELECT RegionID, TypeID, KindID, SortID FROM RegionKindInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, KindID;

-- The stations of the regions in use.
CREATE VIEW "GSP_GP_LoadRegionStationInfo" (RegionID, StationID, SortID) AS
  SELECT RegionID, StationID, SortID FROM RegionStationInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, StationID;
