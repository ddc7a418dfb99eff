// Database faults during a load, through the real database component: a server that goes
// down in the middle of a load, a very large result, text that is not UTF-8, values too
// large for their columns, procedures that never end, a writer holding the file's lock,
// and values that would make a trace line huge. Each load that fails answers false with
// one trace line, leaves the center usable, and a later load succeeds.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <libpq-fe.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Bounded.h"
#include "support/HostLoad.h"
#include "support/HostileCatalogue.h"
#include "support/LargeCatalogue.h"
#include "support/Loads.h"
#if defined(SLC_TEST_ODBC)
#include "support/OdbcDriver.h"
#endif
#include "support/PostgresServer.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"

namespace {

using namespace hostload;
using hostile::HostileCatalogue;
using hostile::PostgresProcedure;
using hostile::QueryTimeout;
using hostile::Replaced;

// GSP_GP_LoadRegionKindInfo as the catalogue defines it, but holding its rows back for
// `seconds` first: long enough to stop the server while the load waits in it.
std::string SlowRegionKinds(double seconds) {
  return "CREATE OR REPLACE FUNCTION \"GSP_GP_LoadRegionKindInfo\"()\n"
         "  RETURNS TABLE (\"RegionID\" integer, \"TypeID\" integer, \"KindID\" integer, "
         "\"SortID\" integer)\n"
         "  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp\n"
         "AS $$\n"
         "  SELECT RegionID, TypeID, KindID, SortID FROM RegionKindInfo, (SELECT pg_sleep(" +
         std::to_string(seconds) +
         ")) AS pause\n"
         "  ORDER BY RegionID, SortID, KindID;\n"
         "$$;";
}

// The process ids of the server's sessions that wait in pg_sleep, that is, inside a slow
// procedure.
std::vector<pid_t> SleepingSessions(const dbtest::PostgresServer& server) {
  const dbtest::PostgresLogin admin = server.Admin();
  const std::string port = std::to_string(server.Port());
  const char* keywords[] = {"hostaddr", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {server.Address(),   port.c_str(),           admin.database.c_str(),
                          admin.user.c_str(), admin.password.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 0);
  std::vector<pid_t> sessions;
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result =
        PQexec(connection, "SELECT pid FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
    for (int row = 0; PQresultStatus(result) == PGRES_TUPLES_OK && row < PQntuples(result); ++row) {
      sessions.push_back(static_cast<pid_t>(std::atoi(PQgetvalue(result, row, 0))));
    }
    PQclear(result);
  }
  PQfinish(connection);
  return sessions;
}

// Waits (at most five minutes) until a session of the server waits in a slow procedure,
// and returns its process id, or 0.
pid_t AwaitASleepingSession(const dbtest::PostgresServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    const std::vector<pid_t> sessions = SleepingSessions(server);
    if (!sessions.empty()) return sessions.front();
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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
    AwaitASleepingSession(server);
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
  ASSERT_TRUE(Loads(*center, info));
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

#if defined(SLC_TEST_ODBC)
// The server's postmaster (the parent of session) and every process it started.
std::vector<pid_t> ServerProcesses(pid_t session) {
  auto parentOf = [](pid_t pid) {
    // Read without streams: a process that ends between the open and the read makes the
    // read fail (ESRCH), which a file stream's buffer raises as an exception.
    std::string text;
    if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
      char buffer[1024];
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer, stat));
      std::fclose(stat);
    }
    // pid (name) state parent ...: the name may hold blanks and parentheses.
    const size_t end = text.rfind(')');
    int parent = 0;
    char state = 0;
    if (end != std::string::npos) std::sscanf(text.c_str() + end + 1, " %c %d", &state, &parent);
    return static_cast<pid_t>(parent);
  };
  const pid_t postmaster = parentOf(session);
  std::vector<pid_t> processes = {postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    if (parentOf(pid) == postmaster) processes.push_back(pid);
  }
  return processes;
}

// A server that stops answering while a load through ODBC waits in a procedure: its
// processes stopped (SIGSTOP), the session's own, whose cancel the server still takes, or
// all of them, which take no cancel either. The driver leaves the procedure's time limit
// to the server, which a stopped one never keeps; the component gives the load up at the
// limit and two seconds, as it does through libpq. Once the processes go on, the next
// load succeeds.
TEST(DatabaseFaults, AServerThatStopsAnsweringInALoadThroughOdbcIsGivenUpInTime) {
  dbtest::PostgresServer server;  // of its own: this test stops it
  const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "fault_frozen");
  const dbtest::ScopedEnvironment engine("CORVATH_ODBC", dbtest::OdbcPostgresTemplate().c_str());
  const QueryTimeout limit("2");
  const tagDataBaseInfo info = PostgresInfo(server, login);
  for (bool everything : {false, true}) {
    SCOPED_TRACE(everything ? "every process of the server stopped"
                            : "the process of the session stopped");
    server.Execute("fault_frozen", SlowRegionKinds(30));
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    std::vector<pid_t> stopped;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper([&] {
      const pid_t session = AwaitASleepingSession(server);
      if (session == 0) return;
      stopped = everything ? ServerProcesses(session) : std::vector<pid_t>{session};
      for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
      stoppedAt = std::chrono::steady_clock::now();
    });
    const auto start = std::chrono::steady_clock::now();
    bool loaded = true;
    dbtest::WithinTime("the load", std::chrono::seconds(120),
                       [&] { loaded = center->LoadServerList(&info); });
    const auto end = std::chrono::steady_clock::now();
    stopper.join();
    for (pid_t pid : stopped) ::kill(pid, SIGCONT);
    ASSERT_FALSE(stopped.empty()) << "no session was seen in the slow procedure";
    EXPECT_FALSE(loaded);
    // The procedure started before the load saw it sleep: at most the limit and two
    // seconds after that, at least as long after the load began.
    EXPECT_GE(end - start, std::chrono::seconds(4));
    EXPECT_LT(end - stoppedAt, std::chrono::milliseconds(4500));
    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string& line = sink.lines[0].first;
    EXPECT_NE(line.find("procedure \"GSP_GP_LoadRegionKindInfo\" ran out of time"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("limit of 2 seconds"), std::string::npos) << line;
    // The server answers again.
    server.Execute("fault_frozen", SlowRegionKinds(0));
    EXPECT_TRUE(center->LoadServerList(&info));
    EXPECT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(center->GetGameKindCount(), 12u);
  }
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
    ASSERT_TRUE(Loads(*center, info));
    EXPECT_EQ(center->GetGameStationCount(), 100000u);
    const tagGameStationItem* last = center->SearchGameStation(1000, 100);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GameStation.SortID, 99999 % 7);
  }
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
      {"a negative UserID",
       Replaced("GSP_GP_LoadUserBuyRoom",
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
    EXPECT_TRUE(Loads(*center, good));
    EXPECT_EQ(center->GetGameKindCount(), 12u);
  }
}

// What one load of a hostile catalogue (see HostileCatalogue) through a new center gave.
struct HostileOutcome {
  bool loaded = false;
  std::chrono::steady_clock::duration took{};
  std::vector<std::pair<std::string, uint32_t>> lines;  // traced
  uint32_t types = 0, kinds = 0;                        // what it left in the center
};

// Loads the catalogue made from sql (run after the sample, in SQLite or in the PostgreSQL
// database named database) through ODBC when odbc is set, through libpq or SQLite when it
// is null.
HostileOutcome LoadHostile(bool sqlite, const std::string& sql, const char* odbc,
                           const std::string& database) {
  HostileCatalogue catalogue(sqlite, database, sql);
  const dbtest::ScopedEnvironment engine("CORVATH_ODBC", odbc);
  Center center;
  TraceRecorder sink;
  EXPECT_TRUE(center->SetTraceSink(&sink));
  InDirectory inside(catalogue.directory.Path());
  HostileOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.loaded = center->LoadServerList(&catalogue.info);
  outcome.took = std::chrono::steady_clock::now() - start;
  outcome.lines = sink.lines;
  outcome.types = center->GetGameTypeCount();
  outcome.kinds = center->GetGameKindCount();
  return outcome;
}

constexpr const char* kKindColumns =
    "\"TypeID\" integer, \"KindID\" integer, \"SortID\" integer, \"MaxVersion\" bigint, "
    "\"KindName\" text, \"ProcessName\" text";

TEST(DatabaseFaults, AProcedureThatNeverEndsRunsOutOfTimeWithOneTraceLine) {
  const std::string sleeps =
      PostgresProcedure("GSP_GP_LoadKindInfo", kKindColumns, "sql",
                        "SELECT 1, 1, 1, 0::bigint, 'k', 'p' FROM (SELECT pg_sleep(600)) AS p");
  const std::string loops = PostgresProcedure("GSP_GP_LoadKindInfo", kKindColumns, "plpgsql",
                                              "BEGIN LOOP PERFORM 1; END LOOP; END");
  struct Case {
    const char* what;
    bool sqlite;
    std::string sql;
    const char* odbc;  // CORVATH_ODBC for the load, or null
  };
  std::vector<Case> cases = {
      {"an SQLite view that counts forever", true,
       Replaced("GSP_GP_LoadKindInfo",
                "(TypeID, KindID, SortID, MaxVersion, KindName, ProcessName) AS "
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) "
                "SELECT count(*), 1, 1, 0, 'k', 'p' FROM n"),
       nullptr},
      {"a PostgreSQL function that sleeps", false, sleeps, nullptr},
      {"a PostgreSQL function that loops forever", false, loops, nullptr},
  };
#if defined(SLC_TEST_ODBC)
  cases.push_back({"a function that sleeps, through ODBC", false, sleeps,
                   dbtest::OdbcPostgresTemplate().c_str()});
  cases.push_back({"a function that loops forever, through ODBC", false, loops,
                   dbtest::OdbcPostgresTemplate().c_str()});
#endif
  const QueryTimeout limit("1");
  int database = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostileOutcome load =
        LoadHostile(c.sqlite, c.sql, c.odbc, "endless_" + std::to_string(database++));
    EXPECT_FALSE(load.loaded);
    EXPECT_LT(load.took, std::chrono::seconds(20));
    ASSERT_EQ(load.lines.size(), 1u);
    EXPECT_EQ(load.lines[0].second, 2u);
    const std::string& line = load.lines[0].first;
    EXPECT_NE(line.find("procedure \"GSP_GP_LoadKindInfo\" ran out of time"), std::string::npos)
        << line;
    EXPECT_NE(line.find("limit of 1 seconds (CORVATH_QUERY_TIMEOUT)"), std::string::npos) << line;
    // The step before it ran; nothing after it did.
    EXPECT_EQ(load.types, 4u);
    EXPECT_EQ(load.kinds, 0u);
  }
}

// A limit of 0 is none: a view that runs millions of SQLite's instructions (whose clock it
// looks at every 1,000) and functions that sleep past a second load all the same.
TEST(DatabaseFaults, ALimitOfZeroLetsAProcedureRunAsLongAsItTakes) {
  const std::string sleeps = PostgresProcedure(
      "GSP_GP_LoadTypeInfo", "\"TypeID\" integer, \"SortID\" integer, \"TypeName\" text", "sql",
      "SELECT 1, 1, 't'::text FROM (SELECT pg_sleep(1.5)) AS p");
  struct Case {
    const char* what;
    bool sqlite;
    std::string sql;
    const char* odbc;                   // CORVATH_ODBC for the load, or null
    std::chrono::milliseconds atLeast;  // how long the load takes
  };
  using std::chrono::milliseconds;
  std::vector<Case> cases = {
      {"an SQLite view that counts to 1,000,000", true,
       Replaced("GSP_GP_LoadTypeInfo",
                "(TypeID, SortID, TypeName) AS "
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                "SELECT 1, 1, 't' FROM (SELECT count(*) FROM n)"),
       nullptr, milliseconds(0)},
      {"a PostgreSQL function that sleeps 1.5 s", false, sleeps, nullptr, milliseconds(1500)},
  };
#if defined(SLC_TEST_ODBC)
  cases.push_back({"the same through ODBC", false, sleeps, dbtest::OdbcPostgresTemplate().c_str(),
                   milliseconds(1500)});
#endif
  const QueryTimeout none("0");
  int database = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostileOutcome load =
        LoadHostile(c.sqlite, c.sql, c.odbc, "unlimited_" + std::to_string(database++));
    EXPECT_TRUE(load.loaded);
    EXPECT_GE(load.took, c.atLeast);
    EXPECT_TRUE(load.lines.empty()) << load.lines[0].first;
    EXPECT_EQ(load.types, 1u);
    EXPECT_EQ(load.kinds, 12u);
  }
}

// An exclusive lock on an SQLite file, held by a writer of its own until Release.
class WriterLock {
 public:
  explicit WriterLock(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot lock " << file << ": " << sqlite3_errmsg(db_);
    }
  }
  ~WriterLock() { Release(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(DatabaseFaults, ALoadWaitsForAWritersLockAndFailsClearlyWhenItIsHeldTooLong) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("locked.db"));
  InDirectory inside(directory.Path());
  tagDataBaseInfo info = SqliteInfo("locked.db");
  // The lock is waited for at most as long as a procedure may run: once at the open and
  // once more by the first procedure, about 2 s with a limit of 1 s (5 s each without it).
  const QueryTimeout limit("1");
  {
    SCOPED_TRACE("a lock held for a moment");
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    WriterLock lock("locked.db");
    std::thread writer([&lock] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      lock.Release();
    });
    const bool loaded = center->LoadServerList(&info);
    writer.join();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(center->GetGameKindCount(), 12u);
  }
  {
    SCOPED_TRACE("a lock held past the wait");
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    WriterLock lock("locked.db");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(center->LoadServerList(&info));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(3500));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].second, 2u);
    EXPECT_NE(sink.lines[0].first.find("database is locked"), std::string::npos)
        << sink.lines[0].first;
    EXPECT_NE(sink.lines[0].first.find("GSP_GP_LoadTypeInfo"), std::string::npos)
        << sink.lines[0].first;
    lock.Release();
    EXPECT_TRUE(Loads(*center, info));
  }
}

TEST(DatabaseFaults, AnErrorQuotesAtMostAFewHundredBytesOfAValueWithControlBytesEscaped) {
  const std::string longName(100000, 'N');
  struct Case {
    const char* what;
    bool sqlite;
    std::string sql;
    std::string shown;  // a text the trace line holds
    const char* odbc;   // CORVATH_ODBC for the load, or null
  };
  std::vector<Case> cases = {
      {"10 MB of text in an integer column (SQLite)", true,
       Replaced("GSP_GP_LoadTypeInfo",
                "(TypeID, SortID, TypeName) AS SELECT hex(zeroblob(5000000)), 1, 't'"),
       "\"" + std::string(200, '0') + "\"... (10000000 bytes) is not an integer", nullptr},
      {"a column name of 100 KB", true,
       Replaced("GSP_GP_LoadTypeInfo", "(" + longName + ", SortID, TypeName) AS SELECT 1, 1, 't'"),
       "column \"TypeID\" is not in the result", nullptr},
      // Cut at 200 bytes, the value would end inside the 4-byte character: it is left out.
      {"a value cut before a 4-byte character (SQLite)", true,
       Replaced("GSP_GP_LoadTypeInfo",
                "(TypeID, SortID, TypeName) AS SELECT substr(hex(zeroblob(100)), 1, 197) || "
                "char(128512) || 'zz', 1, 't'"),
       "value \"" + std::string(197, '0') + "\"... (203 bytes) is not an integer", nullptr},
      {"a value holding NUL and control bytes", true,
       Replaced("GSP_GP_LoadTypeInfo",
                "(TypeID, SortID, TypeName) AS SELECT 'ab' || char(0) || char(10) || 'cd', 1, 't'"),
       "value \"ab\\x00\\x0acd\" is not an integer", nullptr},
      {"10 MB of text in an integer column (PostgreSQL)", false,
       PostgresProcedure("GSP_GP_LoadTypeInfo",
                         "\"TypeID\" text, \"SortID\" integer, \"TypeName\" text", "sql",
                         "SELECT repeat('x', 10000000), 1, 't'"),
       "\"" + std::string(200, 'x') + "\"... (10000000 bytes) is not an integer", nullptr},
      {"a value cut before a 4-byte character (PostgreSQL)", false,
       PostgresProcedure("GSP_GP_LoadTypeInfo",
                         "\"TypeID\" text, \"SortID\" integer, \"TypeName\" text", "sql",
                         "SELECT repeat('x', 197) || chr(128512) || 'zz', 1, 't'"),
       "value \"" + std::string(197, 'x') + "\"... (203 bytes) is not an integer", nullptr},
      {"an error message of 10 MB (PostgreSQL)", false,
       PostgresProcedure("GSP_GP_LoadTypeInfo",
                         "\"TypeID\" integer, \"SortID\" integer, \"TypeName\" text", "plpgsql",
                         "BEGIN RAISE EXCEPTION '%', repeat('y', 10000000); END"),
       "yyyyyyyy... (", nullptr},
  };
#if defined(SLC_TEST_ODBC)
  // The same server and functions through ODBC.
  for (size_t i = 0, engines = cases.size(); i < engines; ++i) {
    if (cases[i].sqlite) continue;
    Case throughOdbc = cases[i];
    throughOdbc.what = "the same through ODBC";
    throughOdbc.odbc = dbtest::OdbcPostgresTemplate().c_str();
    cases.push_back(throughOdbc);
  }
#endif
  int database = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.shown.substr(0, 60));
    const HostileOutcome load =
        LoadHostile(c.sqlite, c.sql, c.odbc, "bounded_" + std::to_string(database++));
    EXPECT_FALSE(load.loaded);
    ASSERT_EQ(load.lines.size(), 1u);
    const std::string& line = load.lines[0].first;
    EXPECT_LT(line.size(), 3000u);
    EXPECT_NE(line.find("GSP_GP_LoadTypeInfo"), std::string::npos) << line.substr(0, 3000);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line.substr(0, 3000);
  }
}

}  // namespace
