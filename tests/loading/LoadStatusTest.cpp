// What the shipped list center and the real database component tell a host about a load
// beyond its boolean: why it failed (ILoadStatus), a value that does not fit with the row
// it stands in, a setting the component could not take (a trace line, and the load goes
// on), and SQLite files opened in the component's own directory setting.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IServerListCenter.h"
#include "support/HostLoad.h"
#include "support/HostileCatalogue.h"
#include "support/Loads.h"
#if defined(SLC_TEST_ODBC)
#include "support/OdbcDriver.h"
#endif
#include "support/ScopedEnvironment.h"
#include "support/TraceRecorder.h"

namespace {

using namespace hostload;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(LoadStatus, AFailedLoadSaysWhyAndASuccessfulOneNothing) {
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  dbtest::PostgresLogin wrong = dbtest::CreatePostgresCatalogue(server, "status_refused");
  const std::string password = wrong.password;
  wrong.password = "Qz8notthepassword";
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteDatabase(directory.File("tables.db"),
                               {dbtest::ReadCatalogueFile("schema.sql")});
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  const std::string at = "127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* what;
    tagDataBaseInfo info;
    std::string why;  // the start of GetLastLoadFailure; empty for a load that succeeds
    bool traced;      // the same text was the load's one trace line
  } cases[] = {
      {"a missing file", SqliteInfo("no-such.db"),
       "cannot open the SQLite database file \"no-such.db\": there is no such file", false},
      {"a wrong password", PostgresInfo(server, wrong),
       "cannot connect to the PostgreSQL database \"" + wrong.database + "\" at " + at +
           " as user \"" + wrong.user + "\": connection to server at \"127.0.0.1\", port " +
           std::to_string(server.Port()) + " failed: FATAL:  password authentication failed",
       false},
      {"tables without procedures", SqliteInfo("tables.db"),
       "procedure \"GSP_GP_LoadTypeInfo\" does not exist in the SQLite database file "
       "\"tables.db\"",
       true},
      {"a sound catalogue", SqliteInfo("sample.db"), "", false},
  };
  Center center;
  TraceRecorder sink;
  ASSERT_TRUE(center->SetTraceSink(&sink));
  InDirectory inside(directory.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.lines.clear();
    EXPECT_EQ(center->LoadServerList(&c.info), c.why.empty());
    const std::string failure = LastLoadFailure(*center);
    if (c.why.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_TRUE(StartsWith(failure, c.why)) << failure;
    }
    EXPECT_EQ(failure.find(wrong.password), std::string::npos);
    EXPECT_EQ(failure.find(password), std::string::npos);
    ASSERT_EQ(sink.lines.size(), c.traced ? 1u : 0u);
    if (c.traced) {
      EXPECT_EQ(sink.lines[0].first, failure);
    }
  }
}

// The row is found in the database by its number and its identifiers, whatever engine.
TEST(LoadStatus, AValueThatDoesNotFitNamesItsRow) {
  const std::string kinds =
      "SELECT TypeID, KindID, CASE KindID WHEN 305 THEN 70000 ELSE SortID END AS SortID, "
      "MaxVersion, KindName, ProcessName FROM GameKindInfo WHERE Disabled = 0 "
      "ORDER BY 3, KindID";
  // The sample's twelve kinds with one of them withdrawn and kind 305 added, whose SortID
  // the procedure reports as 70000: it is the twelfth row.
  const std::string rows =
      "UPDATE GameKindInfo SET Disabled = 1 WHERE KindID = 302;\n"
      "INSERT INTO GameKindInfo (KindID, TypeID, SortID, KindName, ProcessName, MaxVersion, "
      "Disabled) VALUES (305, 3, 50, 'k', 'p', 0, 0);\n";
  const std::string expected =
      "procedure \"GSP_GP_LoadKindInfo\" row 12 (TypeID 3, KindID 305), column \"SortID\": "
      "value 70000 does not fit in 16 bits (0 to 65535)";
  for (bool sqlite : {true, false}) {
    SCOPED_TRACE(sqlite ? "SQLite" : "PostgreSQL");
    const std::string replaced =
        sqlite ? hostile::Replaced(
                     "GSP_GP_LoadKindInfo",
                     "(TypeID, KindID, SortID, MaxVersion, KindName, ProcessName) AS " + kinds)
               : hostile::PostgresProcedure(
                     "GSP_GP_LoadKindInfo",
                     "\"TypeID\" integer, \"KindID\" integer, \"SortID\" integer, \"MaxVersion\" "
                     "bigint, \"KindName\" text, \"ProcessName\" text",
                     "sql", kinds);
    hostile::HostileCatalogue catalogue(sqlite, "status_row", rows + replaced);
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    InDirectory inside(catalogue.directory.Path());
    EXPECT_FALSE(center->LoadServerList(&catalogue.info));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_TRUE(StartsWith(sink.lines[0].first, expected)) << sink.lines[0].first;
    EXPECT_EQ(LastLoadFailure(*center), sink.lines[0].first);
  }
}

TEST(LoadStatus, ATimeLimitThatCannotBeTakenIsToldAndTheDefaultKept) {
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
  const struct {
    const char* value;
    std::string line;  // the trace line at level 2; empty: none
  } cases[] = {
      {"1s",
       "CORVATH_QUERY_TIMEOUT \"1s\" is not a whole number of seconds: the default limit of 30 "
       "seconds applies"},
      {"-5",
       "CORVATH_QUERY_TIMEOUT \"-5\" is not a whole number of seconds: the default limit of 30 "
       "seconds applies"},
      {"9999999999",
       "CORVATH_QUERY_TIMEOUT \"9999999999\" is more than the longest limit: 2147483 seconds "
       "apply"},
      {"12", ""},
  };
  InDirectory inside(directory.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    hostile::QueryTimeout limit(c.value);
    Center center;
    TraceRecorder sink;
    ASSERT_TRUE(center->SetTraceSink(&sink));
    tagDataBaseInfo info = SqliteInfo("sample.db");
    ASSERT_TRUE(Loads(*center, info));
    EXPECT_EQ(center->GetGameKindCount(), 12u);
    if (c.line.empty()) {
      EXPECT_TRUE(sink.lines.empty());
    } else {
      ASSERT_EQ(sink.lines.size(), 1u);
      EXPECT_EQ(sink.lines[0], std::make_pair(c.line, TRACE_LEVEL_DATABASE));
    }
  }
}

// A file anywhere is reached by its name alone and the component's directory setting; the
// working directory is not changed and plays no part.
TEST(LoadStatus, TheSqliteDirectorySettingOpensAFileAnywhere) {
  dbtest::TempDirectory directory;
  const std::filesystem::path deep =
      std::filesystem::path(directory.Path()) / std::string(40, 'd') / std::string(40, 'e');
  std::filesystem::create_directories(deep);
  dbtest::CreateSqliteCatalogue((deep / "sample.db").string());
  dbtest::CreateSqliteCatalogue(directory.File("here.db"));
  const std::filesystem::path before = std::filesystem::current_path();
  const dbtest::ScopedEnvironment setting("CORVATH_SQLITE_DIR", deep.c_str());
  Center center;
  tagDataBaseInfo info = SqliteInfo("sample.db");
  ASSERT_TRUE(Loads(*center, info));
  EXPECT_EQ(center->GetGameKindCount(), 12u);
  EXPECT_EQ(std::filesystem::current_path(), before);
  // A missing file is named where it was looked for.
  tagDataBaseInfo missing = SqliteInfo("none.db");
  EXPECT_FALSE(center->LoadServerList(&missing));
  EXPECT_EQ(LastLoadFailure(*center), "cannot open the SQLite database file \"" +
                                          (deep / "none.db").string() +
                                          "\": there is no such file");
  // An absolute path stands as it is.
  const std::string absolute = directory.File("here.db");
  if (absolute.size() < sizeof info.ConnectText3) {
    tagDataBaseInfo here = SqliteInfo(absolute.c_str());
    EXPECT_TRUE(Loads(*center, here));
  }
}

#if defined(SLC_TEST_ODBC)
// A template set in double quotes reaches the component with every $NAME gone.
TEST(LoadStatus, AnOdbcSettingEmptiedByTheShellIsNamedAsTheLikelyCause) {
  std::string emptied = dbtest::OdbcPostgresTemplate();
  for (const char* name : {"$ADDRESS", "$PORT", "$DATABASE", "$USER", "$PASSWORD"}) {
    for (size_t at; (at = emptied.find(name)) != std::string::npos;) {
      emptied.erase(at, std::string(name).size());
    }
  }
  ASSERT_NE(emptied.find("=;"), std::string::npos) << emptied;
  const dbtest::ScopedEnvironment odbc("CORVATH_ODBC", emptied.c_str());
  dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
  const dbtest::PostgresLogin login = dbtest::CreatePostgresCatalogue(server, "status_emptied");
  Center center;
  tagDataBaseInfo info = PostgresInfo(server, login);
  EXPECT_FALSE(center->LoadServerList(&info));
  const std::string failure = LastLoadFailure(*center);
  EXPECT_NE(failure.find("CORVATH_ODBC names none of $ADDRESS, $PORT, $DATABASE, $USER and "
                         "$PASSWORD and leaves SERVER, PORT, DATABASE, UID, PWD empty: the shell "
                         "that set it has likely replaced each $NAME with nothing"),
            std::string::npos)
      << failure;
}
#endif

}  // namespace
