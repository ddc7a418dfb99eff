// The host tool on a real catalogue: the sample, created by the tool itself and loaded
// through the list center and the database component. What a host relies on is checked
// from the tool's own output: each kind's online total is the sum of its registered
// servers, a server is listed in exactly the regions that offer its kind, names come out
// as correct UTF-8, and --json carries the same numbers as the text.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/ChildProcess.h"
#include "support/OdbcDriver.h"
#include "support/PostgresServer.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace {

// A registered server as the test expects it at the end of a session.
struct Server {
  // May be a kind the catalogue does not list, such as 999 below: the server is still expected in
  // the list of all servers.
  int kind;
  // Unique only within its kind: 201 1 and 401 1 are two servers.
  int id;
  // The last count the script gives: a later online command replaces the one from register, as 150
  // replaces 120 for server 201 1.
  long long online;
};

// One session: its commands, and the servers it leaves registered.
struct SessionCase {
  const char* what;
  // One command a line, the last one ending in a newline too, because the tests append their own
  // show commands directly after it.
  std::string script;
  // The tests compare these through maps and sets, so their order does not matter.
  std::vector<Server> servers;
};

// In the third session, for example, 101 1 is removed, 101 2 keeps its 7 through the reload and
// 103 1 goes from 4 to 6, which leaves two servers and totals of 7 for kind 101 and 6 for kind
// 103.
const SessionCase kSessions[] = {
    {"registered after the load, counts updated",
     "load\n"
     "register 201 1 斗地主一区 --station 2011 --online 120\n"
     "register 201 2 斗地主二区 --station 2012 --online 80\n"
     "register 401 1 川麻一区 --online 60\n"
     "online 201 1 150\n"
     "online 401 1 0\n",
     {{201, 1, 150}, {201, 2, 80}, {401, 1, 0}}},
    {"registered before the load",
     "register 201 1 a --online 10\n"
     "register 302 7 b --online 5\n"
     "register 101 3 c --online 1\n"
     "load\n",
     {{101, 3, 1}, {201, 1, 10}, {302, 7, 5}}},
    {"removed, then reloaded",
     "load\n"
     "register 101 1 x --online 35\n"
     "register 101 2 y --online 7\n"
     "register 103 1 z --online 4\n"
     "remove 101 1\n"
     "reload\n"
     "online 103 1 6\n",
     {{101, 2, 7}, {103, 1, 6}}},
    {"kinds the catalogue does not list, or only one region offers",
     "load\n"
     "register 403 1 withdrawn --online 5\n"
     "register 999 1 unknown --online 9\n"
     "register 104 1 testing --online 3\n"
     "register 402 1 canton --online 11\n",
     {{104, 1, 3}, {402, 1, 11}, {403, 1, 5}, {999, 1, 9}}},
};

// PostgreSQL is reached through libpq, and through ODBC when CORVATH_ODBC names the
// tests' own registration of the PostgreSQL ODBC driver.
enum class Engine { kSqlite, kPostgres, kOdbc };

// Gives the suffix of each parameterised test's name. GoogleTest accepts only letters, digits and
// underscores there, and no two values may share a name.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  switch (info.param) {
    case Engine::kSqlite: return "Sqlite";
    case Engine::kPostgres: return "Postgres";
    case Engine::kOdbc: return "Odbc";
  }
  return "";
}

// The sample catalogue in PostgreSQL, made once for the test program, and the login of
// its read-only role.
const dbtest::PostgresLogin& PostgresSample() {
  // Initialised by the first call and reused afterwards, so a run limited to the SQLite tests of
  // the fixture below never asks for a PostgreSQL server.
  static const dbtest::PostgresLogin login =
      dbtest::CreatePostgresCatalogue(dbtest::SharedPostgresServer(), "tool_catalogue");
  return login;
}

// The tool run in a directory that holds the sample catalogue as SQLite (made by the
// tool's create-sample), with the connection options of the engine under test.
class SampleCatalogue : public ::testing::TestWithParam<Engine> {
 protected:
  // Runs once before the suite's first test, so the tests of all engines share one directory. The
  // directory has to exist before Run, which reads directory_. create-sample gets no file name, so
  // it writes its default file there, and later runs without connection options load that file.
  static void SetUpTestSuite() {
    directory_ = new dbtest::TempDirectory;
    ProcessResult made = Run({SERVERLIST_PATH, "create-sample"}, ProcessOptions());
    if (made.exitCode != 0) throw std::runtime_error("create-sample failed: " + made.err);
  }
  static void TearDownTestSuite() {
    delete directory_;
    directory_ = nullptr;
  }

  // Static, so that the set-up can call it without a fixture object. It takes options by value and
  // replaces their working directory, leaving the caller's copy as it was.
  static ProcessResult Run(const std::vector<std::string>& argv, ProcessOptions options) {
    options.workingDirectory = directory_->Path();
    return RunProcess(argv, options);
  }

  // Puts the arguments in the order program, connection options, command, and gives input to the
  // tool as its standard input. For SQLite no connection option is added, and the tool falls back
  // to the sample in its working directory.
  ProcessResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {SERVERLIST_PATH};
    ProcessOptions options;
    options.input = input;
    if (GetParam() != Engine::kSqlite) {
      const dbtest::PostgresLogin& login = PostgresSample();
      argv.insert(argv.end(), {"--postgres",
                               "127.0.0.1:" + std::to_string(dbtest::SharedPostgresServer().Port()),
                               "--database", login.database, "--user", login.user});
      // The password travels in the environment, so it is not part of the command line.
      options.environment["SERVERLIST_PASSWORD"] = login.password;
    }
    // ODBC takes the same address, database and login as libpq from the block above; this variable
    // alone makes the difference, and both ways must give the same results.
    if (GetParam() == Engine::kOdbc)
      options.environment["CORVATH_ODBC"] = dbtest::OdbcPostgresTemplate();
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, options);
  }

  // Static because the set-up and tear-down of a suite have no fixture object. It is valid only
  // between the two; deleting it removes the sample with the directory.
  static dbtest::TempDirectory* directory_;
};

dbtest::TempDirectory* SampleCatalogue::directory_ = nullptr;

// The JSON that the session's last command, show --json, printed.
nlohmann::json LastJson(const std::string& transcript) {
  // The session echoes each command after "> ". Searching backwards finds the last echo, and
  // everything after it must be a single JSON value, so show --json has to end the script. Without
  // an echo the result is a null JSON value.
  const std::string command = "> show --json\n";
  size_t start = transcript.rfind(command);
  if (start == std::string::npos) return nlohmann::json();
  return nlohmann::json::parse(transcript.substr(start + command.size()));
}

using ServerKey = std::pair<int, int>;  // KindID, ServerID

// A set hides a server that is listed twice, so a test that cares about duplicates has to compare
// the list's size as well.
std::set<ServerKey> ServersOf(const nlohmann::json& list) {
  std::set<ServerKey> keys;
  for (const auto& s : list) keys.emplace(s["kindId"].get<int>(), s["serverId"].get<int>());
  return keys;
}

// Compares the tool's server list with the session's expected one, then each listed kind's total
// with a sum made here from the same expected servers.
TEST_P(SampleCatalogue, KindTotalsAreTheSumsOfTheirRegisteredServers) {
  for (const SessionCase& c : kSessions) {
    ProcessResult result = Tool({"session"}, c.script + "show --json\n");
    ASSERT_EQ(result.exitCode, 0) << c.what << "\n" << result.out << result.err;
    nlohmann::json catalogue = LastJson(result.out);

    std::map<ServerKey, long long> shown;
    for (const auto& s : catalogue["servers"]) {
      shown[{s["kindId"].get<int>(), s["serverId"].get<int>()}] = s["onlineCount"].get<long long>();
    }
    std::map<ServerKey, long long> expected;
    std::map<int, long long> totals;
    for (const Server& s : c.servers) {
      expected[{s.kind, s.id}] = s.online;
      // After the first session kind 201 gets 150 + 80 = 230, and kind 401 gets 0.
      totals[s.kind] += s.online;
    }
    EXPECT_EQ(shown, expected) << c.what;
    // With no kinds the loop below would not run, and the test would pass without having checked a
    // total.
    ASSERT_FALSE(catalogue["kinds"].empty()) << c.what;
    for (const auto& kind : catalogue["kinds"]) {
      int id = kind["kindId"].get<int>();
      // For a kind without an expected server operator[] adds an entry of 0, which is just what
      // that kind must show. Totals of kinds the catalogue does not list are never looked up here.
      EXPECT_EQ(kind["onlineCount"].get<long long>(), totals[id]) << c.what << ": kind " << id;
    }
  }
}

// Takes the kinds a region offers from the same JSON and derives from them which of the session's
// servers the region must list, so no placement is written out by hand.
TEST_P(SampleCatalogue, EveryServerIsInExactlyTheRegionsOfferingItsKind) {
  for (const SessionCase& c : kSessions) {
    ProcessResult result = Tool({"session"}, c.script + "show --json\n");
    ASSERT_EQ(result.exitCode, 0) << c.what << "\n" << result.err;
    nlohmann::json catalogue = LastJson(result.out);
    // Checked before the loop, since a region missing from the output would otherwise go
    // unnoticed.
    ASSERT_EQ(catalogue["regions"].size(), 3u) << c.what;
    for (const auto& region : catalogue["regions"]) {
      std::set<int> offered;
      for (const auto& kind : region["kinds"]) offered.insert(kind["kindId"].get<int>());
      std::set<ServerKey> expected;
      for (const Server& s : c.servers) {
        // After the first session region 1, which offers kinds 201 and 401, expects three servers;
        // region 2 offers 201 but not 401 and expects two.
        if (offered.count(s.kind) != 0) expected.emplace(s.kind, s.id);
      }
      EXPECT_EQ(ServersOf(region["servers"]), expected)
          << c.what << ": region " << region["regionId"];
      // The sets above are equal even when the list repeats a server; its length is not.
      EXPECT_EQ(region["servers"].size(), expected.size()) << "a server listed twice";
    }
  }
}

// Both forms of show run in one session with no command between them, so they describe the same
// state and their numbers can be compared.
TEST_P(SampleCatalogue, TextShowsUtf8NamesAndTheNumbersOfTheJson) {
  const std::string script = std::string(kSessions[0].script) + "show\nshow --json\n";
  ProcessResult result = Tool({"session"}, script);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string& out = result.out;
  nlohmann::json catalogue = LastJson(out);

  // Names as the sample has them, in UTF-8, wherever a host shows them.
  const char* const lines[] = {
      "  type 1 棋类游戏 (sort 10)\n",
      ("    kind 201 斗地主 (sort 10): 230 online on 2 servers; process LandCrazy.exe, max version "
       "33619969\n"),
      "      station 2011 新手场 (sort 1, join 0)\n",
      "      server 1 斗地主一区: 150 online, station 2011\n",
      "  region 1 华东电信 (lobby 1, test version 0): 6 kinds, 3 servers, 0 bought rooms\n",
      "  lobby 1 电信一区大厅 at 127.0.0.1:9101 (test version 0)\n",
      "Versions: region 7, lobby 3\n",
  };
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
  // A name longer than its 31-byte GBK field is cut at a character boundary.
  EXPECT_NE(out.find("station 1013 周末百万积分大奖赛（每周六晚八 (sort 3, join 1012)\n"),
            std::string::npos);

  // The text's numbers are the JSON's.
  long long online = 0;
  // Rebuilds each kind's line of text from the JSON alone. The number of servers is counted from
  // the server list, so the text is checked against that list and not only against the kind's own
  // fields.
  for (const auto& kind : catalogue["kinds"]) {
    online += kind["onlineCount"].get<long long>();
    size_t servers = 0;
    for (const auto& s : catalogue["servers"]) servers += s["kindId"] == kind["kindId"];
    // For kind 201 this gives "kind 201 斗地主 (sort 10): 230 online on 2 servers;". A single server
    // takes the singular, and the semicolon makes the search tell the two forms apart.
    std::string line = "kind " + std::to_string(kind["kindId"].get<int>()) + " " +
                       kind["kindName"].get<std::string>() + " (sort " +
                       std::to_string(kind["sortId"].get<int>()) +
                       "): " + std::to_string(kind["onlineCount"].get<long long>()) +
                       " online on " + std::to_string(servers) +
                       (servers == 1 ? " server;" : " servers;");
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // In this session the sum is 230, all of it from kind 201, as kind 401 has gone down to 0.
  EXPECT_NE(out.find("Online: " + std::to_string(online) + " users in the listed kinds\n"),
            std::string::npos);
  // The first counts are the lengths of the JSON arrays, while the room numbers come from the
  // totals object.
  std::string summary =
      "Catalogue: " + std::to_string(catalogue["types"].size()) + " types, " +
      std::to_string(catalogue["kinds"].size()) + " kinds, " +
      std::to_string(catalogue["stations"].size()) + " stations, " +
      std::to_string(catalogue["servers"].size()) + " servers, " +
      std::to_string(catalogue["regions"].size()) + " regions, " +
      std::to_string(catalogue["totals"]["userBuyRooms"].get<int>()) + " bought rooms (" +
      std::to_string(catalogue["totals"]["overdueRooms"].get<int>()) + " overdue), " +
      std::to_string(catalogue["lobbys"].size()) + " lobby servers\n";
  EXPECT_NE(out.find(summary), std::string::npos) << summary << out;
  EXPECT_EQ(catalogue["versions"]["region"], 7);
  EXPECT_EQ(catalogue["versions"]["lobbys"], 3);
}

// Each call is a process of its own that loads the catalogue and ends, with no session to register
// servers. The kinds must therefore be complete, with no server and a count of 0.
TEST_P(SampleCatalogue, ShowLoadsAndPrintsTheCatalogue) {
  ProcessResult text = Tool({"show"});
  ProcessResult json = Tool({"show", "--json"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // A load that succeeds must leave standard error empty; a trace line or warning would fail the
  // test here.
  EXPECT_EQ(text.err, "");
  nlohmann::json catalogue = nlohmann::json::parse(json.out);
  EXPECT_EQ(catalogue["kinds"].size(), 12u);
  EXPECT_EQ(catalogue["servers"].size(), 0u);
  EXPECT_NE(text.out.find("kind 101 中国象棋 (sort 10): 0 online on 0 servers"), std::string::npos)
      << text.out;
}

// The session that ./dev demo runs does what its narration says.
TEST_P(SampleCatalogue, DemoSessionTellsItsStory) {
  std::ifstream script(DEMO_SESSION_PATH);
  std::ostringstream commands;
  commands << script.rdbuf();
  // A script that could not be opened also ends up as empty text, so this stops the test before it
  // runs a session without commands.
  ASSERT_FALSE(commands.str().empty());
  ProcessResult result = Tool({"session"}, commands.str());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  // Each piece is searched for on its own, so their order is not checked; pieces of several lines
  // tie a result to the lines that follow it. The regions list 3 + 2 + 1 = 6 servers for 5
  // registered ones, because a server of kind 201 is in regions 1 and 2 and one of kind 403 in
  // none.
  const char* const story[] = {
      "  every kind: 0 online, no server\n",
      "  kind 201 斗地主: 120 -> 200 online\n  placed in region 1 华东电信, region 2 华北网通\n",
      "  kind 401 四川麻将: 0 -> 60 online\n  placed in region 1 华东电信\n",
      "  placed in region 3 测试专区\n",
      ("  kind 403 is not in the catalogue: no kind counts this server\n"
       "  placed in no region: no region offers kind 403\n"),
      "  kind 201 斗地主: 200 -> 230 online\n",
      ("kept 5 registered servers: every loaded kind recounted, the servers placed into the "
       "loaded regions\n  region 1 华东电信 lists 3 servers\n  region 2 华北网通 lists 2 servers\n"
       "  region 3 测试专区 lists 1 server\n"),
      "online: 335 users in 12 kinds, 5 servers registered\n",
      "Online: 335 users in the listed kinds\n",
  };
  for (const char* text : story) EXPECT_NE(result.out.find(text), std::string::npos) << text;
  // Standard error may hold other output; only lines with the tool's own prefix count as errors.
  EXPECT_EQ(result.err.find("serverlist: "), std::string::npos) << result.err;
}

// The JSON of show, check and every line of a session validates against the schema
// under Debian's JSON Schema validator, for the catalogue from either engine; a session
// with --json writes nothing but JSON Lines to standard output, which jq reads, and its
// transcript to standard error.
TEST_P(SampleCatalogue, JsonFollowsTheSchema) {
  // Keeps the documents out of the directory that the suite's tests share.
  dbtest::TempDirectory scratch;
  std::vector<std::string> validate = {JSONSCHEMA_PATH};
  // Writes a document to a file of its own and adds that file to the validator's arguments. The
  // unnamed stream is closed at the end of its statement, so the file is complete before the
  // validator reads it.
  auto keep = [&](const std::string& name, const std::string& json) {
    std::ofstream(scratch.File(name)) << json;
    validate.insert(validate.end(), {"-i", scratch.File(name)});
  };
  ProcessResult show = Tool({"show", "--json"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  keep("show.json", show.out);
  ProcessResult check = Tool({"check", "--json"});
  ASSERT_EQ(check.exitCode, 1) << check.err;  // the sample's own cut text, '?' and dropped rows
  keep("check.json", check.out);

  // Thirteen commands, among them a register before the load, an online for an unregistered server
  // and an unknown command, so that the schema is tried on failures as well as on successes.
  const std::string script =
      "register 201 9 早 --online 2\nload\nregister 201 1 甲 --station 2011 --online 5\n"
      "online 201 1 7\nonline 9 9 1\ntotals\nremove 201 1\nclear\ncheck\nshow\nfly\nhelp\nquit\n";
  ProcessResult session = Tool({"session", "--json"}, script);
  EXPECT_EQ(session.exitCode, 1) << session.err;  // online 9 9, check and fly fail
  EXPECT_NE(session.err.find("> register 201 1 甲 --station 2011 --online 5\n"), std::string::npos);
  std::istringstream lines(session.out);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    nlohmann::json command = nlohmann::json::parse(line);
    // count still holds the number of lines before this one, so the tool must number its commands
    // from 1. It is raised just below, within the file name: the first line goes to line1.json.
    EXPECT_EQ(command["line"], count + 1) << line;
    keep("line" + std::to_string(++count) + ".json", line);
  }
  // One line for each command of the script: those that fail must report as well.
  EXPECT_EQ(count, 13u);

  // The schema comes after all the -i pairs. One run then validates fifteen documents: show, check
  // and the thirteen lines.
  validate.push_back(SCHEMA_PATH);
  ProcessResult valid = RunProcess(validate);
  // Cut to 2000 bytes each, to keep a failure with many findings readable.
  EXPECT_EQ(valid.exitCode, 0) << valid.out.substr(0, 2000) << valid.err.substr(0, 2000);

  std::ofstream(scratch.File("session.jsonl")) << session.out;
  // With -s jq reads all lines into one array, so a single line it cannot parse fails the whole
  // run.
  ProcessResult jq =
      RunProcess({"/usr/bin/jq", "-s", "-c", "map(.command)", scratch.File("session.jsonl")});
  EXPECT_EQ(jq.exitCode, 0) << jq.err;
  // The null stands in the place of fly, which is no command of the tool.
  EXPECT_EQ(
      jq.out,
      "[\"register\",\"load\",\"register\",\"online\",\"online\",\"totals\",\"remove\",\"clear\","
      "\"check\",\"show\",null,\"help\",\"quit\"]\n");
}

// The sample shows on purpose what the load does to text and to region rows of
// withdrawn kinds and stations; check reports exactly that, alike on both engines.
TEST_P(SampleCatalogue, CheckReportsWhatTheSampleShowsOnPurpose) {
  // Findings make check end with 1, although the check itself ran to its end.
  ProcessResult check = Tool({"check"});
  EXPECT_EQ(check.exitCode, 1) << check.err;
  const char* const findings[] = {
      "GSP_GP_LoadStationInfo row 3 (KindID 101, StationID 1013): changed: StationName is cut to "
      "its 32-byte field: '周末百万积分大奖赛（每周六晚八点开赛）' reads as "
      "'周末百万积分大奖赛（每周六晚八'\n",
      "GSP_GP_LoadUserBuyRoom row 6 (KindID 401, RoomID 1): changed: Accounts reads as '?雀神': "
      "the "
      "component writes '?' for each character GBK cannot hold\n",
      "GSP_GP_LoadRegionKindInfo row 15 (RegionID 3, KindID 403): dropped: kind 403 is not among "
      "the "
      "center's kinds, so region 3 cannot list it\n",
      "GSP_GP_LoadRegionStationInfo row 13 (RegionID 3, StationID 2041): dropped: station 2041 is "
      "not "
      "among the center's stations, so region 3 cannot list it\n",
  };
  std::string expected;
  for (const char* finding : findings) expected += finding;
  // Comparing the start of the output, rather than searching for each finding, requires them to
  // come first, in this order and with nothing between them. Output that is too short just
  // compares unequal.
  EXPECT_EQ(check.out.substr(0, expected.size()), expected);
  // The two dropped and two changed rows are the four findings above. What stands before the colon
  // is not checked.
  EXPECT_NE(check.out.find(": 82 rows of 11 procedures; 2 dropped, 2 changed\n"), std::string::npos)
      << check.out;
}

// The last line a program wrote to standard error, without its newline.
std::string LastErrorLine(const std::string& err) {
  // For "a\nb\n" end becomes 3, the search back from index 2 finds the newline at 1, and the
  // result is "b".
  size_t end = err.size();
  if (end > 0 && err[end - 1] == '\n') --end;
  // end is unsigned, so 0 - 1 would wrap round to a huge position; hence the separate case.
  size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
  // No earlier newline means that the text is a single line, which starts at 0.
  start = start == std::string::npos ? 0 : start + 1;
  return err.substr(start, end - start);
}

// A load that fails says the one reason, as the list center gives it: the database error
// the load traced, or what the database component says of the connection it could not
// open, or where the component library was looked for. No password is ever shown.
TEST(CatalogueFailure, SaysTheOneReason) {
  // Not parameterised: each case names its own connection. All the files that the cases need are
  // made first, in one directory, and then every case runs the tool once.
  dbtest::TempDirectory directory;
  dbtest::CreateSqliteDatabase(directory.File("tables.db"),
                               {dbtest::ReadCatalogueFile("schema.sql")});
  std::ofstream(directory.File("notes.db")) << "these are notes, not a database\n";
  std::filesystem::create_directories(directory.File("folder.db"));
  // A list center alone, without the database component beside it.
  const std::filesystem::path lone = directory.File("lone");
  std::filesystem::create_directories(lone);
  std::filesystem::copy_file(
      std::filesystem::path(SERVERLIST_PATH).parent_path() / "libServerListCenter.so",
      lone / "libServerListCenter.so");
  // The case without the database component loads this sample, so the missing library is the only
  // thing that can fail there. The lambda is called at once and returns options with the working
  // directory set.
  ProcessResult made = RunProcess({SERVERLIST_PATH, "create-sample"}, [&] {
    ProcessOptions here;
    here.workingDirectory = directory.Path();
    return here;
  }());
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const dbtest::PostgresLogin& login = PostgresSample();
  const std::string port = std::to_string(dbtest::SharedPostgresServer().Port());
  const std::string server = "127.0.0.1:" + port;
  // Nothing may start listening on this port before its case runs, or the connection would not be
  // refused.
  const std::string freePort = std::to_string(dbtest::FreeLoopbackPort());
  const std::string wrongPassword = "Xk3vQ9notthepassword";
  auto postgres = [&](const std::string& at, const std::string& database, const std::string& user) {
    return std::vector<std::string>{"--postgres", at,   "--database", database,
                                    "--user",     user, "show"};
  };
  // Builds the message expected when PostgreSQL cannot be reached or refuses the login. The port
  // is cut from at behind its colon, so at has to be written as host:port.
  auto refused = [&](const std::string& at, const std::string& database, const std::string& user,
                     const std::string& why) {
    return "serverlist: could not load the catalogue from postgres " + at + " database " +
           database + " user " + user + ": cannot connect to the PostgreSQL database \"" +
           database + "\" at " + at + " as user \"" + user +
           "\": connection to server at \"127.0.0.1\", port " + at.substr(at.find(':') + 1) +
           " failed: " + why;
  };
  // A missing user is expected to read like a wrong password, since PostgreSQL does not tell a
  // client that the role is unknown.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string password;
    std::string message;  // the last line of standard error
    std::string traced;   // the trace line before it, or empty
  } cases[] = {
      {"wrong password", postgres(server, login.database, login.user), wrongPassword,
       refused(server, login.database, login.user,
               "FATAL:  password authentication failed for user \"" + login.user + "\""),
       ""},
      {"missing user", postgres(server, login.database, "nobody_here"), login.password,
       refused(server, login.database, "nobody_here",
               "FATAL:  password authentication failed for user \"nobody_here\""),
       ""},
      {"missing database", postgres(server, "no_such_catalogue", login.user), login.password,
       refused(server, "no_such_catalogue", login.user,
               "FATAL:  database \"no_such_catalogue\" does not exist"),
       ""},
      {"nothing listening", postgres("127.0.0.1:" + freePort, login.database, login.user),
       login.password,
       refused("127.0.0.1:" + freePort, login.database, login.user,
               "Connection refused Is the server running on that host and accepting TCP/IP "
               "connections?"),
       ""},
      {"not a SQLite file",
       {"--sqlite", "notes.db", "show"},
       "",
       "serverlist: could not load the catalogue from sqlite notes.db: cannot open the SQLite "
       "database file \"" +
           directory.File("notes.db") + "\": file is not a database",
       ""},
      {"a directory",
       {"--sqlite", "folder.db", "show"},
       "",
       "serverlist: folder.db is a directory, not a catalogue file (name the file with --sqlite "
       "FILE)",
       ""},
      {"tables without procedures",
       {"--sqlite", "tables.db", "show"},
       "",
       "serverlist: could not load the catalogue from sqlite tables.db: procedure "
       "\"GSP_GP_LoadTypeInfo\" does not exist in the SQLite database file \"" +
           directory.File("tables.db") + "\"",
       "[trace 2] procedure \"GSP_GP_LoadTypeInfo\" does not exist in the SQLite database file "
       "\"" +
           directory.File("tables.db") + "\""},
      {"quiet, the same reason without the trace line",
       {"-q", "--sqlite", "tables.db", "show"},
       "",
       "serverlist: could not load the catalogue from sqlite tables.db: procedure "
       "\"GSP_GP_LoadTypeInfo\" does not exist in the SQLite database file \"" +
           directory.File("tables.db") + "\"",
       ""},
      {"no database component",
       {"--library", (lone / "libServerListCenter.so").string(), "show"},
       "",
       "serverlist: could not load the catalogue from sqlite sample.db: the database component "
       "libCorvath.so." SLC_SOVERSION " is missing: it is not in " +
           lone.string() +
           " (beside the list center), and the system's library search does not find it "
           "(libCorvath.so." SLC_SOVERSION
           ": cannot open shared object file: No such file or directory)",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {SERVERLIST_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessOptions options;
    // The cases name their SQLite files relative to this directory, while several messages are
    // expected to give the full path.
    options.workingDirectory = directory.Path();
    options.environment["SERVERLIST_PASSWORD"] = c.password;
    ProcessResult result = RunProcess(argv, options);
    EXPECT_EQ(result.exitCode, 1) << c.what << "\n" << result.err;
    EXPECT_EQ(LastErrorLine(result.err), c.message) << c.what;
    // Compares the whole of standard error: the trace line if the case has one, then the message,
    // and nothing else. A reason given twice would fail here, though the last line alone would
    // match.
    std::string expectedErr = (c.traced.empty() ? "" : c.traced + "\n") + c.message + "\n";
    EXPECT_EQ(result.err, expectedErr) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    // An empty text is found in any string, so cases without a password have to skip the search.
    if (!c.password.empty()) {
      EXPECT_EQ(result.err.find(c.password), std::string::npos) << c.what;
    }
  }
}

// Runs each TEST_P above once for each engine. A further engine needs its value here, a name in
// EngineName and its connection options in Tool.
INSTANTIATE_TEST_SUITE_P(EveryEngine, SampleCatalogue,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres, Engine::kOdbc),
                         EngineName);

}  // namespace
