-- The eleven stored procedures of the catalogue, for PostgreSQL, and the read-only role
-- that loading uses. Each procedure is a set-returning function without parameters,
-- named exactly like the procedure, which the database component runs as
-- SELECT * FROM "<name>"(), its rows read through COPY (SELECT * FROM "<name>"()) TO
-- STDOUT, which needs no right beyond the function's. Its RETURNS TABLE list is the
-- result the loaders read, with the same names, order and rows as the views of
-- db/sqlite/procedures.sql.
--
-- Run after db/schema.sql, as the owner of the tables, in schema public of the
-- catalogue's own database. The functions run with their owner's rights (SECURITY
-- DEFINER, with a fixed search path), so the reader needs no right on any table.
--
-- serverlist_reader may connect to this database and run the eleven procedures, and
-- nothing else. It cannot log in: grant it to a login role of your own, e.g.
--   CREATE ROLE catalogue_loader LOGIN PASSWORD '...' IN ROLE serverlist_reader;

-- Game types in use.
CREATE FUNCTION "GSP_GP_LoadTypeInfo"()
  RETURNS TABLE ("TypeID" integer, "SortID" integer, "TypeName" text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT TypeID, SortID, TypeName FROM GameTypeInfo
  WHERE Disabled = 0 ORDER BY SortID, TypeID;
$$;

-- Game kinds in use.
CREATE FUNCTION "GSP_GP_LoadKindInfo"()
  RETURNS TABLE ("TypeID" integer, "KindID" integer, "SortID" integer, "MaxVersion" bigint,
                 "KindName" text, "ProcessName" text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT TypeID, KindID, SortID, MaxVersion, KindName, ProcessName FROM GameKindInfo
  WHERE Disabled = 0 ORDER BY SortID, KindID;
$$;

-- Game stations in use.
CREATE FUNCTION "GSP_GP_LoadStationInfo"()
  RETURNS TABLE ("SortID" integer, "KindID" integer, "JoinID" integer, "StationID" integer,
                 "StationName" text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT SortID, KindID, JoinID, StationID, StationName FROM GameStationInfo
  WHERE Disabled = 0 ORDER BY KindID, SortID, StationID;
$$;

-- Every bought room, overdue or not.
CREATE FUNCTION "GSP_GP_LoadUserBuyRoom"()
  RETURNS TABLE ("KindID" integer, "RoomID" integer, "UserID" bigint, "Overdue" bigint,
                 "Accounts" text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT KindID, RoomID, UserID, Overdue, Accounts FROM UserBuyRoom
  ORDER BY KindID, RoomID;
$$;

-- The lobby list's version: one row.
CREATE FUNCTION "GSP_GP_LoadLobbysVersion"()
  RETURNS TABLE ("Version" bigint)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT Version FROM CatalogueVersion WHERE VersionName = 'Lobbys';
$$;

-- Lobby servers in use.
CREATE FUNCTION "GSP_GP_LoadLobbys"()
  RETURNS TABLE ("LobbysID" bigint, "Addr" text, "Port" integer, "Name" text,
                 "TestVersion" integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT LobbysID, Addr, Port, Name, TestVersion FROM LobbysInfo
  WHERE Disabled = 0 ORDER BY LobbysID;
$$;

-- The regions' version: one row.
CREATE FUNCTION "GSP_GP_LoadRegionVersion"()
  RETURNS TABLE ("Version" bigint)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT Version FROM CatalogueVersion WHERE VersionName = 'Region';
$$;

-- Regions in use.
CREATE FUNCTION "GSP_GP_LoadRegion"()
  RETURNS TABLE ("RegionID" integer, "TestVersion" integer, "LobbysID" bigint,
                 "RegionName" text)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT RegionID, TestVersion, LobbysID, RegionName FROM RegionInfo
  WHERE Disabled = 0 ORDER BY RegionID;
$$;

-- The types of the regions in use.
CREATE FUNCTION "GSP_GP_LoadRegionTypeInfo"()
  RETURNS TABLE ("RegionID" integer, "TypeID" integer, "SortID" integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT RegionID, TypeID, SortID FROM RegionTypeInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, TypeID;
$$;

-- The kinds of the regions in use.
CREATE FUNCTION "GSP_GP_LoadRegionKindInfo"()
  RETURNS TABLE ("RegionID" integer, "TypeID" integer, "KindID" integer, "SortID" integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT RegionID, TypeID, KindID, SortID FROM RegionKindInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, KindID;
$$;

-- The stations of the regions in use.
CREATE FUNCTION "GSP_GP_LoadRegionStationInfo"()
  RETURNS TABLE ("RegionID" integer, "StationID" integer, "SortID" integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$
  SELECT RegionID, StationID, SortID FROM RegionStationInfo
  WHERE RegionID IN (SELECT RegionID FROM RegionInfo WHERE Disabled = 0)
  ORDER BY RegionID, SortID, StationID;
$$;

-- The reader: a role without login, created once per server (roles belong to the server,
-- not to one database).
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'serverlist_reader') THEN
    CREATE ROLE serverlist_reader NOLOGIN;
  END IF;
END
$$;

-- Only the reader, and no other role, may connect to this database, use its schema and
-- run the procedures; nobody but the owner may create anything in it.
DO $$
BEGIN
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO serverlist_reader', current_database());
END
$$;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO serverlist_reader;

REVOKE ALL ON FUNCTION
  "GSP_GP_LoadTypeInfo"(), "GSP_GP_LoadKindInfo"(), "GSP_GP_LoadStationInfo"(),
  "GSP_GP_LoadUserBuyRoom"(), "GSP_GP_LoadLobbysVersion"(), "GSP_GP_LoadLobbys"(),
  "GSP_GP_LoadRegionVersion"(), "GSP_GP_LoadRegion"(), "GSP_GP_LoadRegionTypeInfo"(),
  "GSP_GP_LoadRegionKindInfo"(), "GSP_GP_LoadRegionStationInfo"()
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  "GSP_GP_LoadTypeInfo"(), "GSP_GP_LoadKindInfo"(), "GSP_GP_LoadStationInfo"(),
  "GSP_GP_LoadUserBuyRoom"(), "GSP_GP_LoadLobbysVersion"(), "GSP_GP_LoadLobbys"(),
  "GSP_GP_LoadRegionVersion"(), "GSP_GP_LoadRegion"(), "GSP_GP_LoadRegionTypeInfo"(),
  "GSP_GP_LoadRegionKindInfo"(), "GSP_GP_LoadRegionStationInfo"()
  TO serverlist_reader;
