// Database faults during a load, through the real database component: a server that goes
// down in the middle of a load, a very large result, text that is not UTF-8, and values
// too large for their columns. Each load that fails answers false with one trace line,
// leaves the center usable, and a later load succeeds.

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/HostLoad.h"
#include "support/LargeCatalogue.h"
#if defined(SLC_TEST_ODBC)
#include "support/OdbcDriver.h"
#endif
#include "support/PostgresServer.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"

namespace {

using namespace hostload;

// GSP_GP_LoadRegionKindInfo as the catalogue defines it, but holding its rows back for
// `seconds` first: long enough to stop the server while the load waits in it.
std::string SlowRegionKinds(double seconds) {
  return "CREATE OR REPLACE FUNCTION \"GSP_GP_LoadRegionKindInfo\"()\n"
         "  RETURNS TABLE (\"RegionID\" integer, \"TypeID\" integer, \"KindID\" integer, "
         "\"SortID\" integer)\n"
         "  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp\n"
         "AS $$\n"
         "  SELECT RegionID, TypeID, KindID, SortID FROM RegionKindInfo, (SELECT pg_sleep(" +
         std::to_string(seconds) + ")) AS pause\n"
         "  ORDER BY RegionID, SortID, KindID;\n"
         "$$;";
}

// True once a session of the server waits in pg_sleep, that is, inside the slow procedure.
bool ALoadWaitsInTheSlowProcedure(const dbtest::PostgresServer& server) {
  const dbtest::PostgresLogin admin = server.Admin();
  const std::string port = std::to_string(server.Port());
  const char* keywords[] = {"hostaddr", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {server.Address(), port.c_str(), admin.database.c_str(),
                          admin.user.c_str(), admin.password.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 0);
  bool waiting = false;
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result = PQexec(connection,
                              "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
    waiting = PQresultStatus(result) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(result, 0, 0)) > 0;
    PQclear(result);
  }
  PQfinish(connection);
  return waiting;
}

// The server stopped while a load waits inside a procedure, with the component reaching
// it through odbc (a CORVATH_ODBC template) or, when that is null, through libpq.
void StopTheServerInTheMiddleOfALargeLoad(const char* odbc) {
#if defined(SLC_TEST_ODBC)
  dbtest::ScopedEnvironment engine("CORVATH_ODBC", odbc);
#else
  ASSERT_EQ(odbc, nullptr);
#endif
  // A server of its own: this test stops it.
  dbtest::PostgresServer server;
  const dbtest::LargeCatalogue catalogue;
  const dbtest::PostgresLogin login =
      dbtest::CreatePostgresCatalogue(server, "fault_stopped", /*withSample=*/false);
  server.Execute("fault_stopped", catalogue.InsertSql());
  server.Execute("fault_stopped", SlowRegionKinds(600));

  Center center;
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  for (const tagGameServer& s : catalogue.Servers()) ASSERT_TRUE(center->InsertGameServer(&s));
  sink.lines.clear();
  tagDataBaseInfo info = PostgresInfo(server, login);

  // The server goes down once the load waits in the region kinds' procedure.
  std::thread stopper([&server] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!ALoadWaitsInTheSlowProcedure(server) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.Stop();
  });
  const bool loaded = center->LoadServerList(&info);
  stopper.join();
  EXPECT_FALSE(loaded);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].second, 2u);
  EXPECT_NE(sink.lines[0].first.find("GSP_GP_LoadRegionKindInfo"), std::string::npos)
      << sink.lines[0].first;
  EXPECT_EQ(sink.lines[0].first.find("through ODBC") != std::string::npos, odbc != nullptr)
      << sink.lines[0].first;
  // The load stopped where the server went: the global lists and regions are there, the
  // region kinds and everything after them are not.
  EXPECT_EQ(center->GetGameKindCount(), 1000u);
  EXPECT_EQ(center->GetRegionCount(), 500u);
  EXPECT_EQ(center->GetLobbysCount(), 0u);
  EXPECT_EQ(center->GetGameServerCount(), 5000u);

  // With the server back (and the procedure as it should be), the next load succeeds.
  server.Restart();
  server.Execute("fault_stopped", SlowRegionKinds(0));
  ASSERT_TRUE(center->LoadServerList(&info));
  EXPECT_EQ(center->GetLobbysCount(), 500u);
  EXPECT_EQ(sink.lines.size(), 1u);
  ExpectTotalsAndPlacement(*center);
}

TEST(DatabaseFaults, AServerStoppedInTheMiddleOfALargeLoadEndsItWithOneTraceLine) {
  StopTheServerInTheMiddleOfALargeLoad(nullptr);
}

#if defined(SLC_TEST_ODBC)
TEST(DatabaseFaults, AServerStoppedInTheMiddleOfALoadThroughOdbcEndsItWithOneTraceLine) {
  StopTheServerInTheMiddleOfALargeLoad(dbtest::OdbcPostgresTemplate().c_str());
}
#endif

TEST(DatabaseFaults, AResultOfAHundredThousandRowsLoadsFromBothEngines) {
  // 100 stations in each of 1,000 kinds, made by the engines themselves.
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)\n"
      "INSERT INTO GameStationInfo (KindID, StationID, JoinID, SortID, StationName, Disabled)\n"
      "SELECT i % 1000 + 1, i / 1000 + 1, 0, i % 7, 'station', 0 FROM n;";
  dbtest::TempDirectory directory;
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  const dbtest::PostgresLogin login =
      CreateCatalogueInBothEngines(directory, "large.db", server, "fault_rows", rows);

  for (bool sqlite : {true, false}) {
    SCOPED_TRACE(sqlite ? "SQLite" : "PostgreSQL");
    Center center;
    InDirectory inside(directory.Path());
    tagDataBaseInfo info = sqlite ? SqliteInfo("large.db") : PostgresInfo(server, login);
    ASSERT_TRUE(center->LoadServerList(&info));
    EXPECT_EQ(center->GetGameStationCount(), 100000u);
    const tagGameStationItem* last = center->SearchGameStation(1000, 100);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GameStation.SortID, 99999 % 7);
  }
}

// An SQLite catalogue whose procedure `view` is replaced by `definition`.
std::string Replaced(const char* view, const std::string& definition) {
  return std::string("DROP VIEW \"") + view + "\";\nCREATE VIEW \"" + view + "\" " + definition + ";";
}

TEST(DatabaseFaults, BadRowsEndTheLoadOrReadAsQuestionMarks) {
  const struct {
    const char* what;
    std::string sql;
    bool loads;
    const char* traced;  // a text the trace line names
  } cases[] = {
      {"a TypeID too large for 16 bits",
       Replaced("GSP_GP_LoadTypeInfo",
                "(TypeID, SortID, TypeName) AS VALUES (1, 1, 'ok'), (70000, 2, 'too large')"),
       false, "TypeID"},
      {"a negative UserID", Replaced("GSP_GP_LoadUserBuyRoom",
                                     "(KindID, RoomID, UserID, Overdue, Accounts) AS "
                                     "VALUES (101, 1, -1, 0, 'minus')"),
       false, "UserID"},
      {"a TestVersion too large for 8 bits",
       Replaced("GSP_GP_LoadLobbys",
                "(LobbysID, Addr, Port, Name, TestVersion) AS VALUES (1, 'a', 1, 'n', 256)"),
       false, "TestVersion"},
      {"text that is not UTF-8",
       Replaced("GSP_GP_LoadKindInfo",
                "(TypeID, KindID, SortID, MaxVersion, KindName, ProcessName) AS "
                "VALUES (1, 101, 1, 0, CAST(X'41FF42C3' AS TEXT), 'p')"),
       true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dbtest::TempDirectory directory;
    dbtest::CreateSqliteDatabase(directory.File("bad.db"),
                                 {dbtest::ReadCatalogueFile("schema.sql"),
                                  dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
                                  dbtest::ReadCatalogueFile("sample.sql"), c.sql});
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    InDirectory inside(directory.Path());
    tagDataBaseInfo info = SqliteInfo("bad.db");
    EXPECT_EQ(center->LoadServerList(&info), c.loads);
    if (c.loads) {
      EXPECT_TRUE(sink.lines.empty());
      EXPECT_STREQ(center->SearchGameKind(101)->GameKind.KindName, "A?B?");
    } else {
      ASSERT_EQ(sink.lines.size(), 1u);
      EXPECT_EQ(sink.lines[0].second, 2u);
      EXPECT_NE(sink.lines[0].first.find(c.traced), std::string::npos) << sink.lines[0].first;
      EXPECT_EQ(center->GetLobbysCount(), 0u);  // the lobbies come last and did not load
    }
    // The same center loads a sound catalogue afterwards.
    dbtest::CreateSqliteCatalogue(directory.File("good.db"));
    tagDataBaseInfo good = SqliteInfo("good.db");
    EXPECT_TRUE(center->LoadServerList(&good));
    EXPECT_EQ(center->GetGameKindCount(), 12u);
  }
}

}  // namespace
