// LoadServerList against the real database component, from an SQLite file and from a
// throwaway PostgreSQL server, through libpq and through ODBC: every engine gives the same
// catalogue, the registered servers survive reloads with their totals, and placement is
// exact, also at the platform's nominal size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "IServerListCenter.h"
#include "support/CatalogueDump.h"
#include "support/HostLoad.h"
#include "support/ComponentLibrary.h"
#include "support/LargeCatalogue.h"
#include "support/Loads.h"
#if defined(SLC_TEST_ODBC)
#include "support/OdbcDriver.h"
#endif
#include "support/PostgresServer.h"
#include "support/Records.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"

namespace {

using namespace records;
using namespace hostload;

// A failed ASSERT_TRUE returns from this helper only, so the calling test is marked failed but
// runs on.
void Register(IServerListCenter& center, const tagGameServer& server) {
  ASSERT_TRUE(center.InsertGameServer(&server)) << server.KindID << "/" << server.ServerID;
}

// What a platform registers before its first load: servers of offered kinds, of a
// withdrawn kind and of a kind the catalogue does not know.
void RegisterSampleServers(IServerListCenter& center) {
  // The third number is the players online: kind 101 totals 30 + 12 = 42 and kind 201 totals 250.
  // Kinds 403 and 999 are never listed after a load, yet their servers must stay registered.
  for (const tagGameServer& s : {Server(101, 1, 30), Server(101, 2, 12), Server(201, 1, 250),
                                 Server(401, 1, 8), Server(403, 1, 5), Server(999, 1, 1)}) {
    Register(center, s);
  }
}

TEST(CatalogueLoad, TheSampleLoadsTheSameFromSqliteAndPostgres) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "loading_sample");

  Center fromSqlite, fromPostgres;
  TraceRecorder sink;
  ASSERT_TRUE(fromSqlite->SetTraceSink(&sink));
  RegisterSampleServers(*fromSqlite);
  RegisterSampleServers(*fromPostgres);
  {
    // The database is given by its bare file name, so the load has to run inside the directory
    // that holds it.
    InDirectory inside(directory.Path());
    tagDataBaseInfo sqlite = SqliteInfo("sample.db");
    ASSERT_TRUE(Loads(*fromSqlite, sqlite));
  }
  tagDataBaseInfo postgres = PostgresInfo(server, login);
  ASSERT_TRUE(Loads(*fromPostgres, postgres));
  EXPECT_EQ(sink.lines.size(), 6u);  // the registrations only, no database error

  // Both centers got the same six servers in the same order, so a difference between the dumps
  // comes from the load.
  EXPECT_EQ(dbtest::DumpCatalogue(*fromSqlite), dbtest::DumpCatalogue(*fromPostgres));
#if defined(SLC_TEST_ODBC)
  {
    Center throughOdbc;
    RegisterSampleServers(*throughOdbc);
    // The variable is set for this block alone, and the connection parameters are those of the
    // libpq load above, so only the route to the server differs.
    dbtest::ScopedEnvironment odbc("CORVATH_ODBC", dbtest::OdbcPostgresTemplate().c_str());
    ASSERT_TRUE(Loads(*throughOdbc, postgres));
    EXPECT_EQ(dbtest::DumpCatalogue(*fromSqlite), dbtest::DumpCatalogue(*throughOdbc));
  }
#endif
  IServerListCenter& center = *fromSqlite;
  EXPECT_EQ(center.GetGameTypeCount(), 4u);
  EXPECT_EQ(center.GetGameKindCount(), 12u);
  EXPECT_EQ(center.GetGameStationCount(), 13u);
  EXPECT_EQ(center.GetUserBuyRoomCount(), 7u);
  EXPECT_EQ(center.GetOverdueRoomCount(), 3u);
  EXPECT_EQ(center.GetRegionCount(), 3u);
  EXPECT_EQ(center.GetLobbysCount(), 3u);
  EXPECT_EQ(*center.GetRegionVersion(), 7u);
  EXPECT_EQ(*center.GetLobbysVersion(), 3u);
  EXPECT_STREQ(center.SearchGameKind(101)->GameKind.KindName,
               "\xD6\xD0\xB9\xFA\xCF\xF3\xC6\xE5");  // 中国象棋
  EXPECT_EQ(center.SearchGameKind(101)->GameKind.OnlineCount, 42u);
  EXPECT_EQ(center.SearchGameKind(403), nullptr);  // withdrawn
  ExpectTotalsAndPlacement(center);

  // A reload keeps the servers registered meanwhile and recomputes every total.
  Register(center, Server(202, 1, 60));
  // Kind 101 now has 3 + 12 = 15 players online, and the next line removes kind 201's only server.
  ASSERT_TRUE(center.UpdateServerOnline(101, 1, 3));
  ASSERT_TRUE(center.DeleteGameServer(201, 1));
  {
    InDirectory inside(directory.Path());
    tagDataBaseInfo sqlite = SqliteInfo("sample.db");
    ASSERT_TRUE(Loads(center, sqlite));
  }
  // Six servers, one registered and one deleted since, make six again; a reload that dropped or
  // doubled servers would show here.
  EXPECT_EQ(center.GetGameServerCount(), 6u);
  EXPECT_EQ(center.SearchGameKind(101)->GameKind.OnlineCount, 15u);
  // The kind is still in the catalogue, so it is found, but without a server its total must fall
  // from 250 to 0.
  EXPECT_EQ(center.SearchGameKind(201)->GameKind.OnlineCount, 0u);
  EXPECT_EQ(center.SearchGameKind(202)->GameKind.OnlineCount, 60u);
  ExpectTotalsAndPlacement(center);
}

TEST(CatalogueLoad, AMissingDatabaseFileOrAWrongPasswordGivesFalseAndNoTraceLine) {
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "loading_refused");
  // The catalogue and the login exist, so the password is the one thing that can make this load
  // fail.
  login.password = "not-the-password";
  Center center;
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  dbtest::TempDirectory directory;
  {
    InDirectory inside(directory.Path());
    tagDataBaseInfo missing = SqliteInfo("no-such.db");
    EXPECT_FALSE(center->LoadServerList(&missing));
  }
  tagDataBaseInfo wrong = PostgresInfo(server, login);
  EXPECT_FALSE(center->LoadServerList(&wrong));
  // Neither load gets as far as a connection, and that is told by the false result; a trace line
  // belongs to a database error raised during the load.
  EXPECT_TRUE(sink.lines.empty());
}

// A host may keep what an enumeration handed it: a lobby item stays a lobby item of the
// center across reloads, recycled like every other list's items. A reload to fewer
// lobbies keeps the one left over as a spare with its record, and a reload back to as
// many reuses every item.
TEST(CatalogueLoad, LobbyItemsHandedOutStayTheCentersAcrossReloads) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("three.db"));
  // The same sample, but with the enabled lobby of the highest LobbysID disabled, so this file
  // lists two lobbies where three.db lists three.
  dbtest::CreateSqliteDatabase(
      directory.File("two.db"),
      {dbtest::ReadCatalogueFile("schema.sql"), dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
       dbtest::ReadCatalogueFile("sample.sql"),
       "UPDATE LobbysInfo SET Disabled = 1 WHERE LobbysID = (SELECT max(LobbysID) FROM "
       "LobbysInfo WHERE Disabled = 0);"});
  // Declared after the temporary directory and so destroyed before it: the test is out of the
  // directory by the time that object cleans up.
  InDirectory inside(directory.Path());
  Center center;
  const IServerListCenter& lists = *center;
  tagDataBaseInfo three = SqliteInfo("three.db"), two = SqliteInfo("two.db");
  ASSERT_TRUE(Loads(*center, three));
  std::map<const tagLobbysItem*, tagLobbys> kept;  // each item the host holds, and its record
  for (const tagLobbysItem* item : WalkAll(lists, &IServerListCenter::EnumLobbys)) {
    // The record is copied by value, so it still shows the first load's state after later reloads
    // write to the item.
    kept[item] = item->Lobbys;
  }
  ASSERT_EQ(kept.size(), 3u);

  ASSERT_TRUE(Loads(*center, two));
  std::set<const tagLobbysItem*> listed;
  for (const tagLobbysItem* item : WalkAll(lists, &IServerListCenter::EnumLobbys)) {
    listed.insert(item);
    EXPECT_EQ(kept.count(item), 1u) << "a lobby was listed in a new item";
  }
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& [item, record] : kept) {
    // With three items kept and two listed, exactly one gets past this line: the spare. Reading it
    // through the held pointer relies on the center not having freed it.
    if (listed.count(item) != 0) continue;
    EXPECT_EQ(std::memcmp(&item->Lobbys, &record, sizeof record), 0)
        << "the spare lobby item lost its record";
  }

  ASSERT_TRUE(Loads(*center, three));
  std::set<const tagLobbysItem*> again, before;
  for (const tagLobbysItem* item : WalkAll(lists, &IServerListCenter::EnumLobbys)) {
    again.insert(item);
  }
  for (const auto& entry : kept) before.insert(entry.first);
  // The sets hold addresses, so this asks for the same three items in whatever order they are
  // listed, not merely for equal records.
  EXPECT_EQ(again, before) << "a reload to as many lobbies allocated new items";
}

// The platform's nominal size, from every engine: correct, and how long it took.
TEST(CatalogueLoad, TheNominalCatalogueLoadsCorrectlyFromBothEngines) {
  const dbtest::LargeCatalogue catalogue;
  const std::string rows = catalogue.InsertSql();
  dbtest::TempDirectory directory;
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  // Both databases are filled from the same rows, which is what allows their dumps to be compared
  // at the end.
  const dbtest::PostgresLogin login =
      CreateCatalogueInBothEngines(directory, "large.db", server, "loading_large", rows);

  // SQLite has to stay first: its dump is the one that the others are compared with, and the
  // failure message names it.
  struct {
    const char* engine;
    bool sqlite;
    const char* odbc;  // CORVATH_ODBC, or null
  } engines[] = {
    {"SQLite", true, nullptr},
    {"PostgreSQL", false, nullptr},
#if defined(SLC_TEST_ODBC)
    {"PostgreSQL through ODBC", false, dbtest::OdbcPostgresTemplate().c_str()}
#endif
  };
  std::vector<std::vector<std::string>> dumps;
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.engine);
#if defined(SLC_TEST_ODBC)
    // A null unsets the variable, so the plain PostgreSQL run does not go through ODBC even if the
    // test program was started with it set.
    dbtest::ScopedEnvironment odbc("CORVATH_ODBC", engine.odbc);
#endif
    Center center;
    for (const tagGameServer& s : catalogue.Servers()) Register(*center, s);
    tagDataBaseInfo info = engine.sqlite ? SqliteInfo("large.db") : PostgresInfo(server, login);
    // The second pass reloads a center that is already full. The checks after the loop see that
    // state, so lists that grew instead of being replaced would show doubled counts.
    for (int load = 1; load <= 2; ++load) {
      InDirectory inside(directory.Path());
      // The steady clock never goes backwards, so a change of the system time cannot spoil the
      // measurement.
      auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(Loads(*center, info));
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      // The time is printed and not checked, so a slow machine does not fail the test.
      std::printf("load %d of the nominal catalogue from %s with %zu servers: %.1f ms\n", load,
                  engine.engine, catalogue.Servers().size(), ms);
    }
    EXPECT_EQ(center->GetGameTypeCount(), 100u);
    EXPECT_EQ(center->GetGameKindCount(), 1000u);
    EXPECT_EQ(center->GetGameStationCount(), 2000u);
    EXPECT_EQ(center->GetUserBuyRoomCount(), 1000u);
    EXPECT_EQ(center->GetRegionCount(), 500u);
    EXPECT_EQ(center->GetLobbysCount(), 500u);
    EXPECT_EQ(center->GetGameServerCount(), 5000u);
    // Null both starts the walk and marks its end, so the condition has to be tested after the
    // call; a while loop would never enter.
    EnumPosition cursor = nullptr;
    do {
      CRegionInfo* region = center->EnumRegion(cursor);
      ASSERT_NE(region, nullptr);
      EXPECT_EQ(region->GetGameKindCount(), 30u);
      EXPECT_EQ(region->GetGameStationCount(), 20u);
      EXPECT_EQ(region->GetGameTypeCount(), 5u);
    } while (cursor != nullptr);
    ExpectTotalsAndPlacement(*center);
    // Taken after the reload, and added in the order of the engines table, so dumps[i] belongs to
    // engines[i].
    dumps.push_back(dbtest::DumpCatalogue(*center));
  }
  // Two dumps are due, or three with ODBC built in.
  ASSERT_EQ(dumps.size(), sizeof engines / sizeof engines[0]);
  for (size_t i = 1; i < dumps.size(); ++i) {
    // EXPECT_TRUE on the comparison reports just the engine's name; EXPECT_EQ would also try to
    // print both dumps, each of a catalogue with thousands of entries.
    EXPECT_TRUE(dumps[0] == dumps[i]) << "SQLite and " << engines[i].engine << " loads differ";
  }
}

}  // namespace
