// serverlist check on catalogues of its own, in SQLite and in PostgreSQL: each planted
// fault sits in a row of its own, so that a fault the check misses shows as a missing
// line, and a catalogue without faults is reported clean with exit status 0. The same
// tables as db/schema.sql without their constraints let the faults in; the procedures
// are the shipped ones.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PostgresServer.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace {

// db/schema.sql's tables as they are before any check of the database: no keys, no NOT
// NULL, no ranges.
const char* const kLooseTables = R"(
CREATE TABLE GameTypeInfo (TypeID INTEGER, SortID INTEGER, TypeName TEXT, Disabled INTEGER DEFAULT 0);
CREATE TABLE GameKindInfo (KindID INTEGER, TypeID INTEGER, SortID INTEGER, KindName TEXT,
  ProcessName TEXT, MaxVersion BIGINT, Disabled INTEGER DEFAULT 0);
CREATE TABLE GameStationInfo (KindID INTEGER, StationID INTEGER, JoinID INTEGER, SortID INTEGER,
  StationName TEXT, Disabled INTEGER DEFAULT 0);
CREATE TABLE UserBuyRoom (KindID INTEGER, RoomID INTEGER, UserID BIGINT, Accounts TEXT, Overdue BIGINT);
CREATE TABLE LobbysInfo (LobbysID BIGINT, Addr TEXT, Port INTEGER, Name TEXT, TestVersion INTEGER,
  Disabled INTEGER DEFAULT 0);
CREATE TABLE RegionInfo (RegionID INTEGER, RegionName TEXT, LobbysID BIGINT, TestVersion INTEGER,
  Disabled INTEGER DEFAULT 0);
CREATE TABLE RegionTypeInfo (RegionID INTEGER, TypeID INTEGER, SortID INTEGER);
CREATE TABLE RegionKindInfo (RegionID INTEGER, KindID INTEGER, TypeID INTEGER, SortID INTEGER);
CREATE TABLE RegionStationInfo (RegionID INTEGER, StationID INTEGER, SortID INTEGER);
CREATE TABLE CatalogueVersion (VersionName TEXT, Version BIGINT);
)";

// The rows that load as they are.
const char* const kCleanRows = R"(
INSERT INTO GameTypeInfo (TypeID, SortID, TypeName) VALUES (1, 10, '棋类');
INSERT INTO GameKindInfo (KindID, TypeID, SortID, KindName, ProcessName, MaxVersion)
  VALUES (101, 1, 10, '象棋', 'Chess.exe', 1);
INSERT INTO GameStationInfo (KindID, StationID, JoinID, SortID, StationName) VALUES (101, 1011, 0, 1, '新手场');
INSERT INTO UserBuyRoom (KindID, RoomID, UserID, Accounts, Overdue) VALUES (101, 1, 10001, '棋圣', 0);
INSERT INTO LobbysInfo (LobbysID, Addr, Port, Name, TestVersion) VALUES (1, '127.0.0.1', 9101, '大厅', 0);
INSERT INTO RegionInfo (RegionID, RegionName, LobbysID, TestVersion) VALUES (1, '华东', 1, 0);
INSERT INTO RegionTypeInfo (RegionID, TypeID, SortID) VALUES (1, 1, 1);
INSERT INTO RegionKindInfo (RegionID, KindID, TypeID, SortID) VALUES (1, 101, 1, 1);
INSERT INTO RegionStationInfo (RegionID, StationID, SortID) VALUES (1, 1011, 1);
INSERT INTO CatalogueVersion (VersionName, Version) VALUES ('Lobbys', 3), ('Region', 7);
)";

// One fault a row, each with the line the check shows for it below.
const char* const kFaultyRows = R"(
DELETE FROM CatalogueVersion WHERE VersionName = 'Region';
INSERT INTO GameTypeInfo (TypeID, SortID, TypeName) VALUES (1, 20, '又一个');
INSERT INTO GameKindInfo (KindID, TypeID, SortID, KindName, ProcessName, MaxVersion) VALUES
  (NULL, 1, 20, '无号', 'NoId.exe', 1),
  (102, 1, 30, 'A kind name of forty bytes, too long', 'Long.exe', 1),
  (103, 1, 40, '🀄雀神', 'Mahjong.exe', 1);
INSERT INTO GameStationInfo (KindID, StationID, JoinID, SortID, StationName) VALUES (101, 1011, 0, 2, '又一场');
INSERT INTO LobbysInfo (LobbysID, Addr, Port, Name, TestVersion) VALUES (1, '127.0.0.1', 9102, '又一厅', 0);
INSERT INTO RegionTypeInfo (RegionID, TypeID, SortID) VALUES (1, 9, 2), (5, 1, 3);
INSERT INTO RegionKindInfo (RegionID, KindID, TypeID, SortID) VALUES (1, 999, 1, 2), (1, 101, 1, 3);
INSERT INTO RegionStationInfo (RegionID, StationID, SortID) VALUES (1, 7777, 2);
)";

// The shipped procedures leave out the rows of regions not in use; a database of
// another make may not, so the region types procedure here returns them all.
const char* const kSqliteUnfiltered = R"(
DROP VIEW "GSP_GP_LoadRegionTypeInfo";
CREATE VIEW "GSP_GP_LoadRegionTypeInfo" (RegionID, TypeID, SortID) AS
  SELECT RegionID, TypeID, SortID FROM RegionTypeInfo ORDER BY RegionID, SortID, TypeID;
)";
// CREATE OR REPLACE keeps the function's owner and grants; the SQLite text has to drop its view
// first, since SQLite has no such statement for views. PostgreSQL refuses a replacement whose
// result columns differ, so the quoted names and integer types must stay those of the shipped
// function. SECURITY DEFINER makes the body read the table with its owner's rights, whatever the
// calling login may read itself.
const char* const kPostgresUnfiltered = R"(
CREATE OR REPLACE FUNCTION "GSP_GP_LoadRegionTypeInfo"()
  RETURNS TABLE ("RegionID" integer, "TypeID" integer, "SortID" integer)
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp
AS $$ SELECT RegionID, TypeID, SortID FROM RegionTypeInfo ORDER BY RegionID, SortID, TypeID; $$;
)";

// What the check shows for the faulty rows, in procedure and row order.
const std::vector<std::string> kFindings = {
    "GSP_GP_LoadTypeInfo row 2 (TypeID 1): dropped: row 1 has TypeID 1 already; the first row is "
    "kept",
    "GSP_GP_LoadKindInfo row 2 (KindID 0): changed: KindID is NULL and reads as 0",
    "GSP_GP_LoadKindInfo row 3 (KindID 102): changed: KindName is cut to its 32-byte field: "
    "'A kind name of forty bytes, too long' reads as 'A kind name of forty bytes, too'",
    "GSP_GP_LoadKindInfo row 4 (KindID 103): changed: KindName reads as '?雀神': the component "
    "writes '?' for each character GBK cannot hold",
    "GSP_GP_LoadStationInfo row 2 (KindID 101, StationID 1011): dropped: row 1 has KindID 101, "
    "StationID 1011 already; the first row is kept",
    "GSP_GP_LoadRegionVersion: changed: returned no row: the version reads as 0",
    "GSP_GP_LoadRegionTypeInfo row 2 (RegionID 1, TypeID 9): changed: type 9 is not among the "
    "center's types, so region 1 lists it without a name",
    "GSP_GP_LoadRegionTypeInfo row 3 (RegionID 5, TypeID 1): dropped: region 5 is not loaded "
    "(GSP_GP_LoadRegion returned none), so the row is dropped",
    "GSP_GP_LoadRegionKindInfo row 2 (RegionID 1, KindID 999): dropped: kind 999 is not among the "
    "center's kinds, so region 1 cannot list it",
    "GSP_GP_LoadRegionKindInfo row 3 (RegionID 1, KindID 101): dropped: row 1 has RegionID 1, "
    "KindID 101 already; the first row is kept",
    "GSP_GP_LoadRegionStationInfo row 2 (RegionID 1, StationID 7777): dropped: station 7777 is not "
    "among the center's stations, so region 1 cannot list it",
    "GSP_GP_LoadLobbys row 2 (LobbysID 1): dropped: row 1 has LobbysID 1 already; the first row is "
    "kept",
};

// The parameter of the suite: GetParam() decides in Catalogue, in Name and in the test bodies
// which SQL dialect, database name and message text apply.
enum class Engine { kSqlite, kPostgres };

// GoogleTest appends this to the test's name, as in
// BothEngines/Check.FindsEveryPlantedFaultOnItsOwnLine/Sqlite. The suffix has to be unique within
// the suite and made of letters and digits, so a further engine needs a branch of its own here.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

// Builds a catalogue for a test and runs the tool on it. Catalogue comes before Tool: it creates
// the database, leaves the PostgreSQL password in password_ and returns the connection options,
// which the test puts in front of its command with With. The tests hold for both engines because
// the expected findings are the same text for both.
class Check : public ::testing::TestWithParam<Engine> {
 protected:
  // Makes the catalogue from rows (and, when faulty, with the unfiltered region types
  // procedure) in the engine under test and returns the tool's connection options.
  std::vector<std::string> Catalogue(const std::string& name, const std::string& rows,
                                     bool faulty) {
    if (GetParam() == Engine::kSqlite) {
      // The order matters. The procedures read the tables, so the tables come first; rows come
      // after the procedures because the rows text may also hold statements that drop some of
      // them, as the test of failing procedures does.
      std::vector<std::string> sql = {kLooseTables,
                                      dbtest::ReadCatalogueFile("sqlite/procedures.sql"), rows};
      // Last, since it drops and recreates a view that the shipped procedures made just before.
      if (faulty) sql.push_back(kSqliteUnfiltered);
      dbtest::CreateSqliteDatabase(directory_.File(name + ".db"), sql);
      // The bare file name is enough because Tool runs the program in directory_, where the file
      // was just created.
      return {"--sqlite", name + ".db"};
    }
    dbtest::PostgresServer& server = dbtest::SharedPostgresServer();
    server.CreateDatabase(name);
    // The same order as for SQLite, joined into one script: tables, shipped procedures, rows, then
    // the replacement function, which needs the shipped one in place only to replace it.
    server.Execute(name, std::string(kLooseTables) +
                             dbtest::ReadCatalogueFile("postgres/procedures.sql") + rows +
                             (faulty ? kPostgresUnfiltered : ""));
    // The tool connects as a login made for this database and given the serverlist_reader role,
    // not as the account that created the tables, so the check is also shown to work with a
    // reader's rights.
    dbtest::PostgresLogin login = server.CreateLogin(name, name + "_reader", "serverlist_reader");
    password_ = login.password;
    return {"--postgres", "127.0.0.1:" + std::to_string(server.Port()),
            "--database", login.database,
            "--user",     login.user};
  }

  // Runs the program with the password handed over in the environment, never among the arguments.
  // For SQLite password_ is still empty, as nothing fills it. The input becomes standard input,
  // which the session command reads line by line.
  ProcessResult Tool(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), SERVERLIST_PATH);
    ProcessOptions options;
    options.workingDirectory = directory_.Path();
    options.environment["SERVERLIST_PASSWORD"] = password_;
    options.input = input;
    return RunProcess(args, options);
  }

  // Takes its first list by value, so a test can build several command lines from one source:
  // With(With(source, {"check"}), {"--limit", "2"}) leaves source as it was. The connection
  // options stay in front of the command word.
  static std::vector<std::string> With(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // The engine's suffix keeps the two runs of a test apart, and each test passes a different word,
  // so no two of them ask the shared PostgreSQL server for the same database or login: "faulty"
  // becomes faulty_sqlite or faulty_postgres.
  std::string Name(const std::string& what) const {
    return what + (GetParam() == Engine::kSqlite ? "_sqlite" : "_postgres");
  }

  dbtest::TempDirectory directory_;
  // Written by the PostgreSQL branch of Catalogue and read by Tool; a Tool call made before
  // Catalogue would log in without the right password.
  std::string password_;
};

TEST_P(Check, FindsEveryPlantedFaultOnItsOwnLine) {
  std::vector<std::string> source =
      Catalogue(Name("faulty"), std::string(kCleanRows) + kFaultyRows, true);
  ProcessResult text = Tool(With(source, {"check"}));
  // Exit status 1 means that findings were reported, not that the tool broke down, which is why
  // standard error has to be empty at the same time.
  EXPECT_EQ(text.exitCode, 1) << text.err;
  EXPECT_EQ(text.err, "");
  std::vector<std::string> lines = OutputLines(text.out);
  ASSERT_FALSE(lines.empty());
  // The last line is the summary. It is taken off so that the remaining lines can be compared with
  // kFindings as a whole, which catches a missing, additional or misplaced finding alike.
  std::string summary = lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, kFindings);
  // The clean rows are 11, the two version rows included. The faults delete one of those and add
  // 11: 1 type, 3 kinds, 1 station, 1 lobby, 2 region types, 2 region kinds and 1 region station,
  // so 11 - 1 + 11 = 21. The 12 findings split into 7 dropped and 5 changed.
  EXPECT_NE(summary.find(": 21 rows of 11 procedures; 7 dropped, 5 changed"), std::string::npos)
      << summary;

  ProcessResult json = Tool(With(source, {"check", "--json"}));
  EXPECT_EQ(json.exitCode, 1) << json.err;
  nlohmann::json report = nlohmann::json::parse(json.out);
  // One reason for each entry of kFindings, at the same index: a fault added to the rows needs an
  // entry in both lists, at the place where the check reports it.
  const char* const reasons[] = {"duplicateKey",  "nullKey",          "textCut",
                                 "questionMark",  "duplicateKey",     "emptyVersion",
                                 "typeNotListed", "regionNotListed",  "kindNotListed",
                                 "duplicateKey",  "stationNotListed", "duplicateKey"};
  // An assertion that ends the test, so that the loop does not index past the reported findings.
  ASSERT_EQ(report["findings"].size(), std::size(reasons)) << json.out;
  for (size_t i = 0; i < std::size(reasons); ++i) {
    EXPECT_EQ(report["findings"][i]["reason"], reasons[i]) << i;
    // The JSON message is the text line without its place and effect. The inner find stops at the
    // first ": ", the outer one at the second, and the + 2 steps over it:
    // "GSP_GP_LoadRegionVersion: changed: returned no row: the version reads as 0" leaves
    // "returned no row: the version reads as 0". Later colons belong to the message.
    EXPECT_EQ(report["findings"][i]["message"].get<std::string>(),
              kFindings[i].substr(kFindings[i].find(": ", kFindings[i].find(": ") + 2) + 2))
        << i;
  }
  // A station is identified by kind and station together, so its key has two members. This finding
  // is the duplicate 101/1011.
  EXPECT_EQ(report["findings"][4]["key"], nlohmann::json({{"kindId", 101}, {"stationId", 1011}}));
  EXPECT_EQ(report["totals"],
            nlohmann::json(
                {{"procedures", 11}, {"rows", 21}, {"failed", 0}, {"dropped", 7}, {"changed", 5}}));
  // No procedure has more findings of one reason than the default limit of 10, so nothing is left
  // out; the field is still there, as an empty array.
  EXPECT_EQ(report["omitted"], nlohmann::json::array());
}

TEST_P(Check, CleanCatalogueIsCleanAndWrappedTotalsAreFound) {
  std::vector<std::string> source = Catalogue(Name("clean"), kCleanRows, false);
  ProcessResult clean = Tool(With(source, {"check"}));
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  ASSERT_EQ(OutputLines(clean.out).size(), 1u) << clean.out;
  // One row from each of the 11 procedures. The newline in the expected text ties the phrase to
  // the end of the line.
  EXPECT_NE(clean.out.find(": 11 rows of 11 procedures; the load keeps every row as it is\n"),
            std::string::npos)
      << clean.out;

  // A kind's total is 32 bits wide: two servers of 2^32 - 1 and 1 users wrap it to 0.
  ProcessResult session = Tool(With(source, {"session"}),
                               "check\nload\nregister 101 1 a --online 4294967295\n"
                               "register 101 2 b --online 1\ncheck\n");
  // Either check alone is enough for status 1: the first one is refused because nothing is loaded
  // yet, and the second reports the wrapped total. The session has to go on after the refusal for
  // the second to happen.
  EXPECT_EQ(session.exitCode, 1);
  EXPECT_NE(session.err.find("serverlist: no catalogue is loaded: load it first, then check it\n"),
            std::string::npos)
      << session.err;
  // 4294967295 + 1 = 4294967296, which is 2^32 and leaves 0 in 32 bits. The finding names no row,
  // as the total comes from registered servers and not from a row of the procedure.
  EXPECT_NE(
      session.out.find("> check\nGSP_GP_LoadKindInfo (KindID 101): changed: the servers of kind "
                       "101 hold 4294967296 users, but its total wraps at 2^32 and shows 0\n"),
      std::string::npos)
      << session.out;
}

// A procedure that fails ends a load there, yet the check reports it, goes on with the
// procedures after it, and reports every one that fails.
TEST_P(Check, ReportsEveryFailingProcedureAndGoesOnWithTheRest) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  // Two faults beside the failures: a duplicate type that is read before the first failing
  // procedure, and an unlisted kind that is read between the two. The second is found only if the
  // check goes on after the first failure.
  std::string rows = std::string(kCleanRows) +
                     "INSERT INTO GameTypeInfo (TypeID, SortID, TypeName) VALUES (1, 20, 'x');\n"
                     "INSERT INTO RegionKindInfo (RegionID, KindID, TypeID, SortID) "
                     "VALUES (1, 999, 1, 2);\n";
  for (const char* procedure : {"GSP_GP_LoadUserBuyRoom", "GSP_GP_LoadLobbys"}) {
    // The procedures are views in SQLite and functions in PostgreSQL, whose DROP FUNCTION takes
    // the empty argument list.
    rows += sqlite ? "DROP VIEW \"" + std::string(procedure) + "\";\n"
                   : "DROP FUNCTION \"" + std::string(procedure) + "\"();\n";
  }
  std::vector<std::string> source = Catalogue(Name("missing"), rows, false);
  ProcessResult text = Tool(With(source, {"check"}));
  EXPECT_EQ(text.exitCode, 1);
  // The failing procedures are findings and belong on standard output; a line starting with the
  // program's name would mean that the command itself gave up.
  EXPECT_EQ(text.err.find("serverlist: "), std::string::npos) << text.err;
  std::vector<std::string> lines = OutputLines(text.out);
  ASSERT_EQ(lines.size(), 5u) << text.out;
  EXPECT_EQ(lines[0],
            "GSP_GP_LoadTypeInfo row 2 (TypeID 1): dropped: row 1 has TypeID 1 already; the "
            "first row is kept");
  EXPECT_EQ(lines[2],
            "GSP_GP_LoadRegionKindInfo row 2 (RegionID 1, KindID 999): dropped: kind 999 is not "
            "among the center's kinds, so region 1 cannot list it");
  for (size_t i : {1, 3}) {
    const std::string procedure = i == 1 ? "GSP_GP_LoadUserBuyRoom" : "GSP_GP_LoadLobbys";
    const std::string start = procedure + ": failed: procedure \"" + procedure +
                              "\" does not exist in the " +
                              (sqlite ? "SQLite database file" : "PostgreSQL database");
    const std::string end = "; a load ends here and loads nothing after it";
    EXPECT_EQ(lines[i].rfind(start, 0), 0u) << lines[i];
    // Compares the end of the line. The min keeps the subtraction from wrapping below zero when a
    // line is shorter than the expected ending; the whole line is then compared and the test fails
    // with a readable message instead of an exception.
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), end.size())), end);
  }
  // 11 clean rows and 2 added ones make 13; the bought room and the lobby can no longer be read,
  // which leaves 11. The count of procedures stays 11, as a failing one is counted too.
  EXPECT_NE(lines[4].find(": 11 rows of 11 procedures; 2 failed, 2 dropped, 0 changed"),
            std::string::npos)
      << lines[4];

  ProcessResult json = Tool(With(source, {"check", "--json"}));
  EXPECT_EQ(json.exitCode, 1) << json.err;
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["findings"].size(), 4u) << json.out;
  EXPECT_EQ(report["totals"]["failed"], 2);
  for (size_t i : {1, 3}) {
    EXPECT_EQ(report["findings"][i]["effect"], "failed");
    EXPECT_EQ(report["findings"][i]["reason"], "procedureFailed");
    // Row 0 stands for the procedure as a whole: rows are counted from 1, and a procedure that
    // failed returned none.
    EXPECT_EQ(report["findings"][i]["row"], 0);
  }
}

// A report shows of each procedure and reason the first findings up to a limit (10
// unless --limit says otherwise, 0 for all) and counts the rest, in text, in JSON that
// follows the schema, and in a session's JSON line.
TEST_P(Check, ShowsTheFirstFindingsOfEachKindAndCountsTheRest) {
  std::string rows = kCleanRows;
  // 25 rows that repeat TypeID 1. Their SortID runs from 20 to 44, after the 10 of the clean row,
  // so the clean one is row 1 and is kept, and the repeats are rows 2 to 26.
  for (int i = 0; i < 25; ++i) {
    rows += "INSERT INTO GameTypeInfo (TypeID, SortID, TypeName) VALUES (1, " +
            std::to_string(20 + i) + ", 'again');\n";
  }
  for (int kind : {901, 902, 903}) {
    rows += "INSERT INTO RegionKindInfo (RegionID, KindID, TypeID, SortID) VALUES (1, " +
            std::to_string(kind) + ", 1, 2);\n";
  }
  std::vector<std::string> source = Catalogue(Name("many"), rows, false);
  const std::string moreTypes = "GSP_GP_LoadTypeInfo: dropped: ";
  const std::string notShown =
      " for duplicateKey, not shown (--limit N shows N of each, "
      "--limit 0 all)";
  // With 25 repeated types and 3 unlisted kinds, a limit of 2 shows 2 + 2 and counts 23 + 1, the
  // default of 10 shows 10 + 3 and counts 15, and 0 shows all 28. The limit applies to each
  // procedure and reason by itself.
  const struct {
    std::vector<std::string> limit;
    size_t typeLines, kindLines;
    std::vector<std::string> omittedLines;
  } cases[] = {
      {{}, 10, 3, {moreTypes + "15 more" + notShown}},
      {{"--limit", "2"},
       2,
       2,
       {moreTypes + "23 more" + notShown,
        "GSP_GP_LoadRegionKindInfo: dropped: 1 more for kindNotListed, not shown (--limit N "
        "shows N of each, --limit 0 all)"}},
      {{"--limit", "0"}, 25, 3, {}},
  };
  for (const auto& c : cases) {
    ProcessResult text = Tool(With(With(source, {"check"}), c.limit));
    EXPECT_EQ(text.exitCode, 1) << text.err;
    std::vector<std::string> lines = OutputLines(text.out);
    // The findings, the lines that count the rest and one summary: 10 + 3 + 1 + 1 = 15 lines for
    // the default, 7 for a limit of 2 and 29 for 0.
    ASSERT_EQ(lines.size(), c.typeLines + c.kindLines + c.omittedLines.size() + 1) << text.out;
    for (size_t i = 0; i < c.typeLines; ++i) {
      // The first repeat is row 2, hence i + 2. The space after the number keeps row 2 from
      // matching row 20.
      EXPECT_EQ(lines[i].rfind("GSP_GP_LoadTypeInfo row " + std::to_string(i + 2) + " ", 0), 0u)
          << lines[i];
    }
    for (size_t i = 0; i < c.kindLines; ++i) {
      EXPECT_EQ(lines[c.typeLines + i].rfind("GSP_GP_LoadRegionKindInfo row ", 0), 0u);
    }
    // The counting lines stand together directly before the summary, so the range ends one line
    // before the end and starts as many lines earlier as are expected.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 1 - c.omittedLines.size(), lines.end() - 1),
              c.omittedLines);
    // The summary counts 25 + 3 = 28 whatever the limit: a limit shortens the list, not the
    // totals.
    EXPECT_NE(lines.back().find("; 28 dropped, 0 changed"), std::string::npos) << lines.back();
  }

  dbtest::TempDirectory scratch;
  ProcessResult json = Tool(With(source, {"check", "--json", "--limit", "2"}));
  EXPECT_EQ(json.exitCode, 1) << json.err;
  nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["findings"].size(), 4u);
  EXPECT_EQ(report["totals"]["dropped"], 28);
  EXPECT_EQ(report["omitted"],
            nlohmann::json::parse(R"([{"procedure": "GSP_GP_LoadTypeInfo", "reason": "duplicateKey",
                                       "effect": "dropped", "count": 23},
                                      {"procedure": "GSP_GP_LoadRegionKindInfo",
                                       "reason": "kindNotListed", "effect": "dropped",
                                       "count": 1}])"));
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // validator opens it below.
  std::ofstream(scratch.File("check.json")) << json.out;

  ProcessResult session = Tool(With(source, {"session", "--json"}), "load\ncheck --limit 2\n");
  EXPECT_EQ(session.exitCode, 1) << session.err;
  std::vector<std::string> sessionLines = OutputLines(session.out);
  ASSERT_EQ(sessionLines.size(), 2u) << session.out;
  // The session's second line wraps the same report that check --json prints by itself; comparing
  // whole objects covers source, totals, findings and the counts of the rest.
  EXPECT_EQ(nlohmann::json::parse(sessionLines[1])["check"], report);
  std::ofstream(scratch.File("line.json")) << sessionLines[1];

  ProcessResult valid = RunProcess({JSONSCHEMA_PATH, "-i", scratch.File("check.json"), "-i",
                                    scratch.File("line.json"), SCHEMA_PATH});
  EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
}

// Runs every test of the suite for both engines; without this line GoogleTest would have no
// parameter to run them with.
INSTANTIATE_TEST_SUITE_P(BothEngines, Check, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         EngineName);

}  // namespace
