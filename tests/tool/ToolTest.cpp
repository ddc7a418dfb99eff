// The host tool as a user meets it: its command line, its messages, its exit codes, and
// sessions that register servers without any catalogue loaded. Every test runs the
// built program as a process in a scratch directory of its own.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch directory and several ways to run the program in it: Run passes
// arguments directly, RunShell adds a shell redirection, and Session feeds a script to the session
// command. Tests that need a terminal use RunOnTerminal instead, and some call RunProcess
// themselves.
class Tool : public ::testing::Test {
 protected:
  // Runs serverlist with args in the scratch directory, with no password variable set
  // unless the options set one.
  ProcessResult Run(std::vector<std::string> args, ProcessOptions options = ProcessOptions()) {
    args.insert(args.begin(), SERVERLIST_PATH);
    // A test may choose another directory; otherwise relative names such as made.db land in the
    // scratch directory.
    if (options.workingDirectory.empty()) options.workingDirectory = dir_.string();
    // emplace adds the entry only if the key is absent, so a password that a test put in its
    // options stays. Assigning with [] would overwrite it.
    options.environment.emplace("SERVERLIST_PASSWORD", std::nullopt);
    return RunProcess(args, options);
  }

  // Runs serverlist with args through the shell, with redirection appended (e.g. "> /dev/full").
  ProcessResult RunShell(const std::vector<std::string>& args, const std::string& redirection) {
    // exec replaces the shell, so the exit code is the program's own. Arguments are put between
    // single quotes, which means that an argument holding a single quote itself would break the
    // command; the callers pass plain words.
    std::string command = "exec '" SERVERLIST_PATH "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    ProcessOptions options;
    options.workingDirectory = dir_.string();
    options.environment.emplace("SERVERLIST_PASSWORD", std::nullopt);
    // The redirection is appended outside the quotes, where the shell acts on it instead of
    // passing it on as an argument.
    return RunProcess({"/bin/sh", "-c", command + " " + redirection}, options);
  }

  // Each line of the script is one command. No source is named, so a load in the script looks for
  // the default sample.db in the scratch directory.
  ProcessResult Session(const std::string& script) {
    ProcessOptions options;
    options.input = script;
    return Run({"session"}, options);
  }

  dbtest::TempDirectory scratch_;
  // Members are initialised in the order of their declaration, so scratch_ has to stay above this
  // line: its path is read here.
  const fs::path dir_{scratch_.Path()};
};

// compare looks at no more than prefix.size() characters. A text shorter than the prefix compares
// unequal and gives false, without an exception.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The JSON that a session's last command, show --json, printed.
nlohmann::json LastJson(const std::string& transcript) {
  // The 14 added below is the length of "> show --json" with its newline. The rest of the
  // transcript is parsed as one document, so show --json has to be the last command of the script.
  // Without the echo a null value comes back, in which the callers' checks find no servers.
  size_t start = transcript.rfind("> show --json\n");
  if (start == std::string::npos) return nlohmann::json();
  return nlohmann::json::parse(transcript.substr(start + 14));
}

// Complete connection options for tests about the password. These end at the prompt or at the
// refusal of the password, before a login, so no server has to listen on that port.
const std::vector<std::string> kPostgres = {"--postgres", "127.0.0.1:5432", "--database",
                                            "catalogue",  "--user",         "reader"};

// Works on a copy of base, so kPostgres and the callers' lists stay as they are.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(Tool, BadArgumentsExitWithOneLineReasonAndTheUsage) {
  // Each row is a command line that is refused before any work is done. The length limit of
  // --sqlite concerns the file name alone: thirty letters and ".db" make 33 bytes, and the
  // directory in front is not counted. The usage is that of the subcommand once one was
  // recognised, otherwise that of the program.
  const struct {
    std::vector<std::string> args;
    std::string reason;  // found in the first line of standard error
    std::string usage;   // the start of its second line
  } cases[] = {
      {{},
       "a command is required: create-sample, show, check, session or serve",
       "Usage: serverlist [OPTIONS] [SUBCOMMAND]"},
      {{"--sqlite", "s.db"}, "a command is required", "Usage: serverlist [OPTIONS] [SUBCOMMAND]"},
      {{"frobnicate"},
       "unknown command 'frobnicate' (commands: create-sample, show, check, session, serve)",
       "Usage: serverlist [OPTIONS] [SUBCOMMAND]"},
      {{"show", "--bogus"}, "--bogus", "Usage: serverlist show"},
      {{"show", "--json", "extra"}, "extra", "Usage: serverlist show"},
      {{"--sqlite", "a.db", "--postgres", "127.0.0.1:5432", "show"},
       "excludes",
       "Usage: serverlist"},
      {{"--database", "catalogue", "show"}, "--postgres", "Usage: serverlist"},
      {{"--postgres", "127.0.0.1:5432", "--user", "reader", "show"},
       "needs --database",
       "Usage: serverlist show"},
      {{"--postgres", "127.0.0.1:5432", "--database", "catalogue", "show"},
       "needs --user",
       "Usage: serverlist show"},
      {With({"--postgres", ":5432"}, {"--database", "d", "--user", "u", "show"}), "HOST[:PORT]",
       "Usage: serverlist show"},
      {With({"--postgres", "::1"}, {"--database", "d", "--user", "u", "show"}),
       "'::1' is an IPv6 address; the component takes an IPv4 address", "Usage: serverlist show"},
      {With({"--postgres", "127.0.0.1:"}, {"--database", "d", "--user", "u", "show"}),
       "port must be a number from 1 to 65535, got ''", "Usage: serverlist show"},
      {With({"--postgres", "127.0.0.1:70000"}, {"--database", "d", "--user", "u", "show"}),
       "port must be a number from 1 to 65535", "Usage: serverlist show"},
      {With({"--postgres", "127.0.0.1:0"}, {"--database", "d", "--user", "u", "show"}),
       "port must be a number from 1 to 65535", "Usage: serverlist show"},
      {{"--sqlite", std::string(32, 'c'), "show"},
       "is 32 bytes, but the component takes at most 31",
       "Usage: serverlist show"},
      {{"--sqlite", "catalogues/" + std::string(30, 'c') + ".db", "session"},
       "the file name '" + std::string(30, 'c') +
           ".db' is 33 bytes, but the component takes at most 31",
       "Usage: serverlist session"},
      {With({"--postgres", "127.0.0.1:5432", "--database", std::string(32, 'd')},
            {"--user", "u", "show"}),
       "--database is 32 bytes", "Usage: serverlist show"},
      {With({"--postgres", "127.0.0.1:5432", "--database", "d"},
            {"--user", std::string(40, 'u'), "show"}),
       "--user is 40 bytes", "Usage: serverlist show"},
      {{"--sqlite", "s.db", "--postgres", "127.0.0.1:5432", "create-sample"},
       "excludes",
       "Usage: serverlist"},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args);
    std::vector<std::string> lines = OutputLines(result.err);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // Status 2 is kept for a command line or password that cannot be used; failures while doing
    // the work give 1.
    EXPECT_EQ(result.exitCode, 2) << shown;
    // Ends the test when there are fewer than two lines, as lines[0] and lines[1] are read next.
    ASSERT_GE(lines.size(), 2u) << shown << "\n" << result.err;
    EXPECT_TRUE(StartsWith(lines[0], "serverlist: ")) << shown << "\n" << result.err;
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << shown << "\n" << result.err;
    EXPECT_TRUE(StartsWith(lines[1], c.usage)) << shown << "\n" << result.err;
    EXPECT_EQ(result.out, "") << shown;
  }
}

// The component takes the four numbers of an IPv4 address; the tool finds them for a host
// name, and takes PostgreSQL's port when none is given.
TEST_F(Tool, HostNamesAreResolvedAndThePortDefaultsTo5432) {
  const struct {
    std::string server;
    std::string address;
    int port;
  } cases[] = {
      {"localhost", "127.0.0.1", 5432},
      {"localhost:6543", "127.0.0.1", 6543},
      {"127.0.0.2", "127.0.0.2", 5432},
      {"10.1.2.3:5433", "10.1.2.3", 5433},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    // The session shows its source without a load, so nothing connects to these addresses and the
    // test needs no server: only the parsing and the lookup of the name are exercised.
    options.input = "show --json\n";
    // The tool wants a password for PostgreSQL even here, and without the variable it would stop
    // for lack of a terminal to ask on.
    options.environment["SERVERLIST_PASSWORD"] = "x";
    ProcessResult result = Run(
        {"--postgres", c.server, "--database", "d", "--user", "u", "session", "--json"}, options);
    ASSERT_EQ(result.exitCode, 0) << c.server << "\n" << result.err;
    // A session with --json prints one JSON value for each command, so one command makes the whole
    // output parse as a single document.
    nlohmann::json source = nlohmann::json::parse(result.out)["catalogue"]["source"];
    EXPECT_EQ(source["address"], c.address) << c.server;
    EXPECT_EQ(source["port"], c.port) << c.server;
  }
  // A name without an IPv4 address is named, with the resolver's reason; the resolver is
  // given one short try, since a machine may have no name server at hand.
  ProcessOptions options;
  options.environment["RES_OPTIONS"] = "timeout:1 attempts:1";
  options.environment["SERVERLIST_PASSWORD"] = "x";
  // The .invalid domain is reserved and has no addresses, so the lookup fails on every network.
  // The command line itself is well formed, which is why the status is 1 and not 2.
  ProcessResult unknown =
      Run({"--postgres", "no-such-host.invalid:5432", "--database", "d", "--user", "u", "show"},
          options);
  EXPECT_EQ(unknown.exitCode, 1) << unknown.err;
  EXPECT_TRUE(StartsWith(unknown.FirstErrorLine(),
                         "serverlist: --postgres: cannot find an IPv4 address of "
                         "'no-such-host.invalid': "))
      << unknown.err;
}

TEST_F(Tool, FieldLimitIsThirtyOneBytes) {
  // 31 bytes are taken (and the missing file is then reported); 32 are refused above.
  ProcessResult result = Run({"--sqlite", std::string(28, 'c') + ".db", "show"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("no catalogue file " + std::string(28, 'c') + ".db"), std::string::npos)
      << result.err;
}

TEST_F(Tool, PasswordIsNeverTakenFromTheCommandLineNorRepeated) {
  // The option is refused as a separate word, joined with an equals sign, and after the
  // subcommand, where a different set of options applies.
  const std::vector<std::string> cases[] = {
      {"--password", "hunter2", "show"},
      {"--password=hunter2", "show"},
      With(kPostgres, {"show", "--password", "hunter2"}),
  };
  for (const auto& args : cases) {
    ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.FirstErrorLine().find("never taken from the command line"), std::string::npos)
        << result.err;
    // The refusal must not quote the argument it refuses; both streams are searched, since either
    // may end up in a log.
    EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("hunter2"), std::string::npos) << result.out;
  }
}

TEST_F(Tool, TooLongPasswordNamesItsVariableNotItsValue) {
  // 32 + 7 = 39 bytes, above the limit of 31. The distinctive tail lies past the limit, so
  // searching for it finds the value whether it is repeated whole or only its surplus is shown.
  const std::string secret = std::string(32, 'p') + "Zq9x7Wv";
  const struct {
    std::vector<std::string> args;
    std::string variable;
  } cases[] = {
      {With(kPostgres, {"show"}), "SERVERLIST_PASSWORD"},
      {With(kPostgres, {"--password-env", "CATALOGUE_PASSWORD", "show"}), "CATALOGUE_PASSWORD"},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    // The second row puts the secret in the variable that --password-env names, and the message
    // has to name that variable instead of the default one.
    options.environment[c.variable] = secret;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), SERVERLIST_PATH);
    options.workingDirectory = dir_.string();
    ProcessResult result = RunProcess(args, options);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.FirstErrorLine().find("password (from " + c.variable), std::string::npos)
        << result.err;
    // The length may be told, as it helps the user to correct the value; the check after it makes
    // sure that the tail is not.
    EXPECT_NE(result.FirstErrorLine().find("is 39 bytes"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Zq9x7Wv"), std::string::npos) << result.err;
  }
}

TEST_F(Tool, EveryCommandHasUsageText) {
  // Fragments that have to appear somewhere in the help text, in any order. The long sentence
  // about bought rooms has to appear unbroken, so wrapping the help text at some width would fail
  // here.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  } cases[] = {
      {{"--help"},
       {"Usage: serverlist [OPTIONS] [SUBCOMMAND]", "create-sample", "show", "session",
        "--sqlite FILE", "--postgres HOST[:PORT]", "SERVERLIST_PASSWORD"}},
      {{"show", "--help"},
       {"Usage: serverlist show [OPTIONS]", "--json",
        "the number of bought rooms and how many are overdue (the center lists its bought rooms "
        "by count only; each region lists its own)"}},
      {{"create-sample", "--help"},
       {"Usage: serverlist create-sample [OPTIONS]", "--sql-dir DIR", "--force"}},
      {{"session", "--help"},
       {"Usage: serverlist session [OPTIONS]", "load | reload",
        "register KIND SERVER NAME [--station N] [--online N]", "online KIND SERVER COUNT",
        "remove KIND SERVER", "clear", "quit"}},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args);
    // Help that was asked for is a success and goes to standard output, unlike the usage shown
    // after bad arguments, which goes to standard error with status 2.
    EXPECT_EQ(result.exitCode, 0) << c.args[0];
    for (const std::string& text : c.shown) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
  }
}

TEST_F(Tool, WhatCannotBeLoadedIsNamedWithWhatToCheck) {
  // The three library rows fail at successive stages: the file is not there, the file loads but
  // lacks the factory, and the factory is there but returns null for the interface asked for. The
  // last two libraries come from RefusingComponent.cpp, built without and with
  // REFUSING_HAS_FACTORY.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--sqlite", "none.db", "show"}, "no catalogue file none.db (create the sample with"},
      {{"--library", (dir_ / "missing.so").string(), "session"}, "no list center library at "},
      {{"--library", NO_FACTORY_LIBRARY, "session"},
       "exports no CreateServerListCenter: it is not a list center library"},
      {{"--library", REFUSING_LIBRARY, "session"},
       "does not grant IServerListCenter version 1.2.1"},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args);
    // The arguments are well formed, so these are failures of the work: status 1, with no usage
    // text expected.
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_TRUE(StartsWith(result.err, "serverlist: ")) << result.err;
    EXPECT_NE(result.FirstErrorLine().find(c.message), std::string::npos) << result.err;
  }
}

TEST_F(Tool, RegisteredServersAreTracedInUtf8WithTheirLevel) {
  // The quotes keep the space inside the second name; without them it would split into two
  // arguments. The online command changes server 7 from 30 to 45, which the JSON shows below.
  ProcessResult result = Session(
      "register 101 7 斗地主一区 --station 2 --online 30\n"
      "register 101 8 \"麻将 二区\" --online 12\n"
      "online 101 7 45\n"
      "show --json\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Exactly two lines: registering is traced, while online and show are not. Server 8 was given no
  // station and is traced with 0.
  std::vector<std::string> expected = {
      "[trace 3] 【斗地主一区  KindID：101 StationID：2  ServerID：7】注册成功",
      "[trace 3] 【麻将 二区  KindID：101 StationID：0  ServerID：8】注册成功",
  };
  EXPECT_EQ(OutputLines(result.err), expected);
  nlohmann::json catalogue = LastJson(result.out);
  ASSERT_EQ(catalogue["servers"].size(), 2u) << result.out;
  EXPECT_EQ(catalogue["servers"][0]["serverName"], "斗地主一区");
  EXPECT_EQ(catalogue["servers"][0]["onlineCount"], 45);
  EXPECT_EQ(catalogue["servers"][0]["stationId"], 2);
  EXPECT_EQ(catalogue["servers"][1]["serverName"], "麻将 二区");
  EXPECT_EQ(catalogue["servers"][1]["onlineCount"], 12);
  // No catalogue is loaded, so no kind counts them and no region holds them.
  EXPECT_NE(result.out.find("  no catalogue is loaded: no kind counts this server (load first)\n"
                            "  placed in no region: no catalogue is loaded\n"),
            std::string::npos)
      << result.out;
}

TEST_F(Tool, SessionGoesOnAfterAFailedCommandAndEndsWithFailure) {
  // Each script is a session of its own. KIND has to fit 16 bits, COUNT 32 bits. A server name is
  // measured in GBK: 17 Chinese characters take 34 bytes and fit although they are 51 bytes in
  // UTF-8, and 18 take 36 and do not. In the last row the command after quit would fail if it were
  // run, so status 0 shows that it is not.
  const struct {
    std::string script;
    int exitCode;
    std::string message;  // on standard error; empty when nothing is expected
  } cases[] = {
      {"register 1 1 a\n# a note\n\nremove 1 1\nclear\ntotals\nshow\nquit\n", 0, ""},
      {"online 1 1 5\nregister 1 2 b\n", 1, "no server 1 of kind 1 is registered"},
      {"remove 1 1\n", 1, "no server 1 of kind 1 is registered"},
      {"register 1 1 a\nregister 1 1 b\n", 1, "server 1 of kind 1 is registered already"},
      {"register 70000 1 x\n", 1, "KIND: 70000 is out of range: it takes 0 to 65535"},
      {"register 1x 1 x\n", 1, "KIND: '1x' is not a number"},
      {"register 1 1 x --online many\n", 1, "--online: 'many' is not a number"},
      {"register 1 1\n", 1, "NAME is required"},
      {"online 1 1 -5\n", 1, "COUNT: -5 is out of range: it takes 0 to 4294967295"},
      {"online 1 1 4294967296\n", 1, "COUNT: 4294967296 is out of range"},
      {"register 1 1 " + std::string(35, 'n') + "\n", 1, "a server name holds at most 34"},
      {"register 1 1 名字名字名字名字名字名字名字名字名字\n", 1, "is 36 bytes in GBK"},
      {"register 1 1 名字名字名字名字名字名字名字名字名\n", 0, ""},
      {"register 1 1 \xF0\x9F\x8E\xAE\n", 1, "is not UTF-8 text that GBK can hold"},
      {"fly away\n", 1, "unknown command 'fly' (type help for the commands)"},
      {"load\n", 1, "no catalogue file sample.db"},
      {"quit\nonline 1 1 5\n", 0, ""},
  };
  for (const auto& c : cases) {
    ProcessResult result = Session(c.script);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.script << result.err;
    // A script without a failure may still write to standard error, but only the trace lines of
    // its registrations.
    if (c.message.empty()) {
      for (const std::string& line : OutputLines(result.err)) {
        EXPECT_TRUE(StartsWith(line, "[trace 3] ")) << c.script << line;
      }
    } else {
      // Trace lines may stand before the message, so the program's name is looked for at the start
      // of a line: after a newline, or at position 0 when the message comes first. Searching from
      // there keeps a trace line from satisfying the check.
      size_t reported = result.err.find("\nserverlist: ");
      if (StartsWith(result.err, "serverlist: ")) reported = 0;
      ASSERT_NE(reported, std::string::npos) << c.script << result.err;
      EXPECT_NE(result.err.find(c.message, reported), std::string::npos) << c.script << result.err;
    }
  }
  // A session whose second command fails still runs the ones after it.
  ProcessResult result = Session("register 1 1 a\nregister 1 1 b\nregister 1 2 c\n");
  EXPECT_EQ(result.exitCode, 1);
  // The trace of the third registration, which is seen only if the session ran on after the
  // refused second one.
  EXPECT_NE(result.err.find("ServerID：2】"), std::string::npos) << result.err;
}

TEST_F(Tool, UsageErrorsInASessionShowTheCommandsUsage) {
  ProcessResult result = Session("online 1\n");
  EXPECT_EQ(result.exitCode, 1);
  std::vector<std::string> lines = OutputLines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_TRUE(StartsWith(lines[0], "serverlist: SERVER is required")) << result.err;
  // The usage is that of the session's own online command, not of the program, and it follows the
  // reason directly.
  EXPECT_EQ(lines[1], "Usage: online [OPTIONS] KIND SERVER COUNT");
}

// A small set of SQL files in the layout create-sample reads: tables, then the views it
// counts, then rows.
void WriteSqlFiles(const fs::path& dir, const std::string& rows) {
  fs::create_directories(dir / "sqlite");
  std::ofstream(dir / "schema.sql") << "CREATE TABLE item (kind TEXT, id INTEGER);\n";
  std::ofstream procedures(dir / "sqlite" / "procedures.sql");
  // The six procedures behind the counts that create-sample prints. A view missing here would
  // leave it with nothing to count for that part.
  for (const char* view : {"GSP_GP_LoadTypeInfo", "GSP_GP_LoadKindInfo", "GSP_GP_LoadStationInfo",
                           "GSP_GP_LoadUserBuyRoom", "GSP_GP_LoadRegion", "GSP_GP_LoadLobbys"}) {
    procedures << "CREATE VIEW \"" << view << "\" AS SELECT id FROM item WHERE kind = '" << view
               << "';\n";
  }
  // With empty rows this still creates the file, only with nothing in it; a test that wants it
  // missing has to remove it.
  std::ofstream(dir / "sample.sql") << rows;
}

TEST_F(Tool, CreateSampleRunsTheSqlFilesInOrderAndSaysWhatItMade) {
  WriteSqlFiles(dir_ / "sql",
                "INSERT INTO item VALUES ('GSP_GP_LoadKindInfo', 1), ('GSP_GP_LoadKindInfo', 2),"
                " ('GSP_GP_LoadLobbys', 3);\n");
  ProcessResult result = Run({"--sqlite", "made.db", "create-sample", "--sql-dir", "sql"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "created made.db from sql: 0 types, 2 kinds, 0 stations, 0 bought rooms, "
            "0 regions, 1 lobby servers\n");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "made.db"));

  // The second run uses the same name without --force and has to leave the existing file alone.
  ProcessResult again = Run({"--sqlite", "made.db", "create-sample", "--sql-dir", "sql"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("made.db exists already (use --force to replace it)"),
            std::string::npos);
  ProcessResult replaced =
      Run({"--sqlite", "made.db", "create-sample", "--sql-dir", "sql", "--force"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  // The same counts again show that the file was replaced and not added to: rows kept from the
  // first run would have given 4 kinds and 2 lobby servers.
  EXPECT_EQ(replaced.out, result.out);
}

TEST_F(Tool, CreateSampleLeavesNothingBehindWhenItFails) {
  // The first row fails before any SQL can complete the sample. The second fails in the last file,
  // after the schema and the views have run, so at that point there is a partly built database to
  // get rid of.
  const struct {
    std::string rows;  // sample.sql; empty: the file is missing
    std::string message;
  } cases[] = {
      {"", "no sql/sample.sql (name the directory of the SQL files with --sql-dir DIR)"},
      {"INSERT INTO nowhere VALUES (1);\n",
       "cannot create made.db from sql: sample.sql: no such table: nowhere"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty directory, so that a file of the case before cannot stand in
    // for one that is meant to be missing.
    fs::remove_all(dir_ / "sql");
    WriteSqlFiles(dir_ / "sql", c.rows);
    if (c.rows.empty()) fs::remove(dir_ / "sql" / "sample.sql");
    ProcessResult result = Run({"--sqlite", "made.db", "create-sample", "--sql-dir", "sql"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.FirstErrorLine().find(c.message), std::string::npos) << result.err;
    // A file left here would make the next create-sample refuse to run without --force, and show
    // would take it for a catalogue.
    EXPECT_FALSE(fs::exists(dir_ / "made.db")) << c.message;
  }
}

TEST_F(Tool, FollowsTheConventionsOfCommandLineTools) {
  // sample.db is the name the tool uses when --sqlite is not given, so the commands below find a
  // catalogue without naming one.
  dbtest::CreateSqliteCatalogue((dir_ / "sample.db").string());
  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "serverlist " SERVERLIST_VERSION "\n");

  // -q silences the trace lines, and nothing else.
  const std::string script = "load\nregister 201 1 甲 --online 3\n";
  ProcessOptions input;
  input.input = script;
  ProcessResult traced = Run({"session"}, input);
  ProcessResult quiet = Run({"-q", "session"}, input);
  EXPECT_EQ(traced.exitCode, 0) << traced.err;
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_NE(traced.err.find("[trace 3] "), std::string::npos);
  EXPECT_EQ(quiet.err, "");
  // Comparing with the output of the traced run shows that -q affects standard error alone.
  EXPECT_EQ(quiet.out, traced.out);

  // Output that cannot be written is a failure, with the system's reason.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"show"}, {"show", "--json"}, {"--version"}, {"--help"}}) {
    // On Linux a write to /dev/full fails with "no space left on device". The shell opens it as
    // standard output, while standard error still reaches the test.
    ProcessResult full = RunShell(args, "> /dev/full");
    EXPECT_EQ(full.exitCode, 1) << args[0];
    EXPECT_EQ(full.err, "serverlist: cannot write to standard output: No space left on device\n")
        << args[0];
  }
}

TEST_F(Tool, RefusesSessionLinesItCannotTakeAndShowsTheirFirstBytes) {
  // 13 bytes of command and 2^20 = 1048576 letters make the 1048589 bytes in the message. The
  // message quotes the first 40 bytes of the line: the 13 of the command and 27 letters.
  const std::string huge = "register 1 1 " + std::string(1 << 20, 'x');
  // The length 16 is given for the line with the NUL because a string built from a plain literal
  // would end at that byte: 13 bytes of command, then a, NUL and b. The message shows the byte as
  // \x00.
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {std::string("register 1 1 a\0b", 16),
       "serverlist: line 1 holds a NUL byte: 'register 1 1 a\\x00b'"},
      {"register 1 1 \"half a name",
       "serverlist: line 1 has an unterminated \" quote: 'register 1 1 \"half a name'"},
      {"register 1 1 'half a name",
       "serverlist: line 1 has an unterminated ' quote: 'register 1 1 'half a name'"},
      {huge,
       "serverlist: line 1 is 1048589 bytes long; a command takes at most 4096: 'register 1 1 " +
           std::string(27, 'x') + "'..."},
  };
  for (const auto& c : cases) {
    ProcessResult result = Session(c.line + "\nclear\n");
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_EQ(result.FirstErrorLine(), c.message);
    // Keeps a line of a megabyte from filling the terminal or a log; the quoted beginning is
    // enough to recognise it.
    EXPECT_LT(result.err.size(), 200u) << "the refused line is echoed whole";
    // The session goes on after it.
    EXPECT_NE(result.out.find("> clear\ncleared 0 servers"), std::string::npos)
        << result.out.substr(0, 300);
  }
}

// In JSON Lines, every refused or mistyped line still makes one valid JSON object,
// whatever bytes it held.
TEST_F(Tool, SessionJsonStaysJsonWhateverTheLinesHold) {
  ProcessOptions options;
  // 2000 characters of three bytes are 6000, above the 4096 that a command may have. A cut after
  // 40 bytes, as in the text message, would fall one byte into the fourteenth character.
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "名";
  // Four lines: bytes that are not UTF-8, a line that is too long, an open quote followed by half
  // a character, and a command that works.
  options.input = "\xFF\xFE\n" + wide + "\nregister 1 1 \"\xC3\nclear\n";
  ProcessResult result = Run({"session", "--json"}, options);
  EXPECT_EQ(result.exitCode, 1);
  std::vector<std::string> lines = OutputLines(result.out);
  // One object for each line, refused or not, so a reader can match answers to input by counting.
  ASSERT_EQ(lines.size(), 4u) << result.out;
  const char* const errors[] = {"unknown command", "bytes long", "unterminated", ""};
  for (size_t i = 0; i < lines.size(); ++i) {
    // The parser throws on text that is not valid UTF-8, so raw bytes copied from the input into
    // the error text would fail the test here.
    nlohmann::json command = nlohmann::json::parse(lines[i]);
    // Lines are numbered from 1 and refused ones are counted too. Only the last line, at index 3,
    // is expected to be ok.
    EXPECT_EQ(command["line"], i + 1);
    EXPECT_EQ(command["ok"], i == 3) << lines[i];
    if (i < 3) {
      EXPECT_NE(command["error"].get<std::string>().find(errors[i]), std::string::npos) << lines[i];
    }
  }
}

TEST_F(Tool, NamesWithControlCharactersStayOnTheirLine) {
  // The name holds a real tab. Text output and trace show it as a backslash and a t, so that one
  // server stays on one line, while JSON gives back the name itself with the tab in it.
  ProcessResult result = Session("register 1 1 \"a\tb\"\nshow\nshow --json\n");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("registered server 1 of kind 1 'a\\tb' at station 0"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("    server 1 of kind 1 a\\tb: 0 online, station 0\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("【a\\tb  KindID"), std::string::npos) << result.err;
  EXPECT_EQ(LastJson(result.out)["servers"][0]["serverName"], "a\tb");

  // A name from the database with a newline in it, shown by show.
  dbtest::CreateSqliteDatabase(
      (dir_ / "lines.db").string(),
      {dbtest::ReadCatalogueFile("schema.sql"), dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
       "INSERT INTO GameTypeInfo (TypeID, SortID, TypeName) "
       "VALUES (1, 1, 'two' || char(10) || 'lines');"});
  ProcessResult shown = Run({"--sqlite", "lines.db", "show"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // char(10) is a newline in SQLite. Printed as it is, it would split the type's line in two; the
  // leading and trailing newlines in the expected text show that the line is whole.
  EXPECT_NE(shown.out.find("\n  type 1 two\\nlines (sort 1)\n"), std::string::npos) << shown.out;
}

TEST_F(Tool, OpensSqliteFilesByAnyPathAndRefusesDirectories) {
  // The path is far longer than the 31 bytes the component takes: from the scratch directory alone
  // it is 60 + 1 + 60 + 1 + 12 = 134 bytes. Only the last part, catalogue.db with 12 bytes, has to
  // fit.
  const fs::path deep = dir_ / std::string(60, 'd') / std::string(60, 'e');
  fs::create_directories(deep);
  dbtest::CreateSqliteCatalogue((deep / "catalogue.db").string());
  const std::string relative = fs::relative(deep / "catalogue.db", dir_).string();
  for (const std::string& path : {(deep / "catalogue.db").string(), relative}) {
    ProcessResult shown = Run({"--sqlite", path, "show"});
    EXPECT_EQ(shown.exitCode, 0) << path << "\n" << shown.err;
    EXPECT_NE(shown.out.find("Catalogue: 4 types, 12 kinds, "), std::string::npos) << path;
    // A session loads again from the same file, wherever it was started.
    ProcessOptions input;
    // The second load shows that the file is still found after the first, for instance if a load
    // changed the working directory and did not restore it, a relative path would fail now.
    input.input = "load\nload\n";
    ProcessResult twice = Run({"--sqlite", path, "session"}, input);
    EXPECT_EQ(twice.exitCode, 0) << twice.err;
  }

  fs::create_directories(dir_ / "catalogue.db");
  ProcessResult directory = Run({"--sqlite", "catalogue.db", "show"});
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_EQ(directory.err,
            "serverlist: catalogue.db is a directory, not a catalogue file (name the file with "
            "--sqlite FILE)\n");
  // --force is permission to replace a file. A directory of that name has to survive, which the
  // last check confirms.
  ProcessResult replaced = Run({"--sqlite", "catalogue.db", "create-sample", "--force"});
  EXPECT_EQ(replaced.exitCode, 1);
  EXPECT_EQ(replaced.err,
            "serverlist: catalogue.db is a directory: --force replaces a catalogue file, never a "
            "directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "catalogue.db"));
}

// A peer on loopback that takes connections and never says a word: the kernel completes
// each handshake into the backlog, and nobody reads or writes.
class SilentPeer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname writes the
  // chosen one back. The calls are chained so that the first failure skips the rest. SOCK_CLOEXEC
  // keeps the socket out of the programs that the test starts.
  SilentPeer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // A constructor cannot use the ASSERT macros, which return from the function, so the failure
      // is recorded and the test runs on to its end.
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() { ::close(socket_); }
  // The object owns its socket; a copy would close the same descriptor a second time.
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

// A load from a peer that never answers waits for the login limit once, and says why:
// the reason comes from the load itself, not from a second connection to the same peer.
TEST_F(Tool, ASilentPeerIsGivenUpAfterOneLoginLimit) {
  SilentPeer peer;
  const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
  ProcessOptions options;
  options.workingDirectory = dir_.string();
  // Set so that the tool goes straight to the login instead of looking for a terminal. The exact
  // comparison of the message below also shows that the password is not in it.
  options.environment["SERVERLIST_PASSWORD"] = "Wq7secret";
  // The steady clock is not moved by changes of the system time, which could falsify the measured
  // span.
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = RunProcess(
      {SERVERLIST_PATH, "--postgres", at, "--database", "d", "--user", "u", "show"}, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("a load from a silent peer ended after %.2f s\n", seconds);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The whole text is compared, so a second reason or a repeated attempt in the message would be
  // noticed. The part from "connection to server" on is the PostgreSQL client library's own
  // wording.
  EXPECT_EQ(result.err, "serverlist: could not load the catalogue from postgres " + at +
                            " database d user u: cannot connect to the PostgreSQL database \"d\" "
                            "at " +
                            at +
                            " as user \"u\": connection to server at \"127.0.0.1\", "
                            "port " +
                            std::to_string(peer.Port()) + " failed: timeout expired\n");
  // The login limit is 5 seconds; twice that would be a second connection.
  EXPECT_GE(seconds, 4.5);
  // The bounds leave half a second below the limit of 5 seconds for rounding and 2.5 above it for
  // starting the program on a busy machine, still well under the 10 that two attempts would take.
  EXPECT_LT(seconds, 7.5);
}

// Every property the schema names, as "definition.property" (nested ones with their
// path), so that a renamed field shows as a changed list.
void SchemaPaths(const nlohmann::json& node, const std::string& path,
                 std::set<std::string>& paths) {
  // The members of an array, such as the alternatives of oneOf, describe the same place in the
  // document, so they share its path. The set merges a property that several of them name.
  if (node.is_array()) {
    for (const auto& item : node) SchemaPaths(item, path, paths);
    return;
  }
  // Strings and numbers end the walk. A $ref is such a string and is not followed: the fields of a
  // finding are listed once as finding.effect and so on, not again under check.findings.
  if (!node.is_object()) return;
  for (const auto& [key, value] : node.items()) {
    if (key == "definitions") {
      // A definition starts a path of its own, named after it and not after the place where it
      // stands.
      for (const auto& [name, definition] : value.items()) SchemaPaths(definition, name, paths);
    } else if (key == "properties") {
      for (const auto& [name, property] : value.items()) {
        // Both the property and what lies inside it are recorded: check.totals gives check.totals
        // itself and then check.totals.dropped.
        paths.insert(path + "." + name);
        SchemaPaths(property, path + "." + name, paths);
      }
    } else {
      // Other keywords add nothing to the path. The fields of an array's items thus appear
      // directly under the array, as in check.omitted.count.
      SchemaPaths(value, path, paths);
    }
  }
}

// The fields of each format version. A field renamed, added or moved without a new format
// version fails here; with a new version, this list gets a sibling for it.
TEST(JsonContract, FieldsAreThoseOfTheirFormatVersion) {
  std::ifstream file(SCHEMA_PATH);
  nlohmann::json schema = nlohmann::json::parse(file);
  // Written in sorted order with a space after each name, the last included, because the list read
  // from the schema is built that way and the two are compared as text.
  const std::string formatOne =
      "catalogue.format catalogue.kinds catalogue.lobbys catalogue.regions catalogue.servers "
      "catalogue.source catalogue.stations catalogue.totals catalogue.types catalogue.versions "
      "catalogueTotals.kinds catalogueTotals.lobbys catalogueTotals.online "
      "catalogueTotals.overdueRooms catalogueTotals.regions catalogueTotals.servers "
      "catalogueTotals.stations catalogueTotals.types catalogueTotals.userBuyRooms check.findings "
      "check.format check.source check.totals check.totals.changed check.totals.dropped "
      "check.totals.procedures check.totals.rows finding.effect finding.key finding.message "
      "finding.procedure finding.reason finding.row kind.kindId kind.kindName kind.maxVersion "
      "kind.onlineCount kind.processName kind.sortId kind.typeId kindChange.kindId "
      "kindChange.listed kindChange.onlineBefore kindChange.onlineCount lobby.addr lobby.lobbysId "
      "lobby.name lobby.port lobby.testVersion region.kinds region.lobbysId region.regionId "
      "region.regionName region.servers region.stations region.testVersion region.types "
      "region.userBuyRooms server.kindId server.onlineCount server.serverId server.serverName "
      "server.stationId server.updateTime sessionLine.catalogue sessionLine.check "
      "sessionLine.cleared sessionLine.command sessionLine.error sessionLine.format "
      "sessionLine.input sessionLine.kind sessionLine.kinds sessionLine.kinds.kindId "
      "sessionLine.kinds.kindName sessionLine.kinds.onlineCount sessionLine.kinds.servers "
      "sessionLine.line sessionLine.ok sessionLine.online sessionLine.regions sessionLine.server "
      "sessionLine.server.kindId sessionLine.server.onlineBefore sessionLine.server.onlineCount "
      "sessionLine.server.serverId sessionLine.server.serverName sessionLine.server.stationId "
      "sessionLine.servers sessionLine.totals sessionLine.totals.kinds sessionLine.totals.lobbys "
      "sessionLine.totals.overdueRooms sessionLine.totals.regions sessionLine.totals.servers "
      "sessionLine.totals.stations sessionLine.totals.types sessionLine.totals.userBuyRooms "
      "sessionLine.versions source.address source.database source.engine source.port source.user "
      "station.joinId station.kindId station.sortId station.stationId station.stationName "
      "type.sortId type.typeId type.typeName userBuyRoom.accounts userBuyRoom.kindId "
      "userBuyRoom.overdue userBuyRoom.roomId userBuyRoom.userId versions.lobbys versions.region ";
  // Format 2: format 1's fields and check's counts of the procedures that fail and of the
  // findings past its limit.
  std::set<std::string> formatTwo;
  std::istringstream words(formatOne);
  // Splits the list at its spaces into a set, which puts the added names of format 2 in their
  // sorted places: check.omitted comes between check.format and check.source.
  for (std::string word; words >> word;) formatTwo.insert(word);
  formatTwo.insert({"check.omitted", "check.omitted.count", "check.omitted.effect",
                    "check.omitted.procedure", "check.omitted.reason", "check.totals.failed"});
  std::string formatTwoText;
  for (const std::string& path : formatTwo) formatTwoText += path + " ";

  const std::map<int, std::string> formats = {{1, formatOne}, {2, formatTwoText}};
  // The schema states its own version as a constant, which selects the list to compare with.
  const int format = schema["definitions"]["format"]["const"];
  // Ends the test on another version, before formats.at would throw for a number without a list.
  ASSERT_EQ(format, 2);
  std::set<std::string> paths;
  SchemaPaths(schema, "", paths);
  std::string listed;
  for (const std::string& path : paths) listed += path + " ";
  EXPECT_EQ(listed, formats.at(format))
      << "the schema's fields changed: give the JSON a new format version";
}

// What the terminal showed while the tool ran on it, and how the tool ended.
struct TerminalRun {
  // Output and error messages together, as both go to the terminal, and also what the terminal
  // echoed of the typed input. An echoed password would therefore appear here.
  std::string shown;
  int exitCode = -1;       // -1: it did not exit (it was killed by a signal)
  int endSignal = 0;       // the signal that ended it, if one did
  bool ended = false;      // false: it had not ended by the deadline and was killed
  bool echoAfter = false;  // the terminal echoed input once the tool had ended
};

// Runs the tool on a terminal of its own (a pseudo-terminal) and types input into it the
// moment the prompt (": ") shows. Every read has the deadline: a tool that waits for ever
// is killed and reported, never left to hang the test.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& typed,
                          const fs::path& directory,
                          std::chrono::seconds deadline = std::chrono::seconds(20)) {
  // Prepared before the fork, so that the child does not have to allocate memory for it. The
  // pointers refer to the strings in argv, which must not change from here on, and execv needs the
  // null pointer at the end.
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), SERVERLIST_PATH);
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int terminal = -1;
  // The child gets a new terminal as its standard input, output and error and as its controlling
  // terminal; the parent keeps the other end in terminal, where it reads what is shown and writes
  // what is typed.
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // _exit leaves at once, without running the test program's exit handlers or flushing its
    // copied buffers a second time. 126 and 127 are the shell's codes for a command that cannot be
    // run, distinct from the tool's 0, 1 and 2.
    if (::chdir(directory.c_str()) != 0) _exit(126);
    ::unsetenv("SERVERLIST_PASSWORD");
    ::execv(pointers[0], pointers.data());
    _exit(127);
  }
  TerminalRun run;
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[512];
  bool typedIn = false;
  for (;;) {
    // The time left is worked out anew for each round, so the deadline covers the whole run: a
    // tool that keeps printing cannot extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd ready{terminal, POLLIN, 0};
    // poll gives 0 when the time is up. Leaving the loop here keeps run.ended false, which leads
    // to the kill below.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) break;
    ssize_t n = ::read(terminal, buffer, sizeof buffer);
    // On Linux a read from this end fails once the last program using the terminal has closed it,
    // instead of reporting the end of a file, so 0 and a negative result are taken alike.
    if (n <= 0) {  // the program ended and closed its terminal
      run.ended = true;
      break;
    }
    run.shown.append(buffer, static_cast<size_t>(n));
    // The text so far is searched, not just the latest piece, as the prompt may arrive in parts.
    // The flag makes sure that the input is typed once, since ": " stays in the text from then on.
    if (!typedIn && run.shown.find(": ") != std::string::npos) {
      (void)!::write(terminal, typed.data(), typed.size());
      typedIn = true;
    }
  }
  // SIGKILL cannot be caught or ignored, so the wait that follows returns even for a tool that
  // hangs.
  if (!run.ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The terminal's settings outlast the program, and this end can still read them; that has to
  // happen before it is closed. A tool that switched the echo off and did not restore it leaves
  // the flag cleared.
  termios after{};
  run.echoAfter = ::tcgetattr(terminal, &after) == 0 && (after.c_lflag & ECHO) != 0;
  ::close(terminal);
  // A process either exits or is ended by a signal, so one of the two fields keeps its neutral
  // value. After the kill at the deadline, endSignal is SIGKILL.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

TEST_F(Tool, PasswordIsAskedOnTheTerminalWithoutEcho) {
  // 39 bytes: refused after it was read, and still never shown.
  TerminalRun run =
      RunOnTerminal(With(kPostgres, {"show"}), std::string(32, 'p') + "Zq9x7Wv\n", dir_);
  // After a run that was killed the exit code is -1 and would say nothing, so the test ends here
  // with what was on the screen.
  ASSERT_TRUE(run.ended) << "the tool still waited after 20 s; it showed: " << run.shown;
  EXPECT_EQ(run.exitCode, 2) << run.shown;
  // The prompt names the user from --user, which is reader in kPostgres.
  EXPECT_NE(run.shown.find("password for reader: "), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("the password (from SERVERLIST_PASSWORD or the terminal) is 39 bytes"),
            std::string::npos)
      << run.shown;
  // The refusal shows that all 39 bytes were read; the missing tail shows that neither the
  // terminal's echo nor the message gave them away.
  EXPECT_EQ(run.shown.find("Zq9x7Wv"), std::string::npos) << run.shown;
}

// Ctrl-C at the prompt ends the tool as it ends any program, and the terminal has its echo
// back: the operator's next command is not typed blind.
TEST_F(Tool, InterruptedAtThePromptTheTerminalEchoesAgain) {
  // The byte 3 is what Ctrl-C sends. The terminal turns it into SIGINT for the program in the
  // foreground, provided that the tool left the handling of signals on while it switched the echo
  // off.
  TerminalRun run = RunOnTerminal(With(kPostgres, {"show"}), "\x03", dir_);
  ASSERT_TRUE(run.ended) << "the tool still waited after 20 s; it showed: " << run.shown;
  // The tool has to die of the signal itself. Catching it and exiting with some status would leave
  // endSignal at 0, and a calling shell could not tell that it was interrupted.
  EXPECT_EQ(run.endSignal, SIGINT) << run.shown;
  EXPECT_TRUE(run.echoAfter);
}

// A password sent the moment the prompt shows (pasted, or typed by a script) is read,
// never echoed and never lost, however the tool is scheduled: every core is kept busy
// while the race runs again and again.
TEST_F(Tool, APasswordTypedAsThePromptShowsIsNeverEchoedNorLost) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  // hardware_concurrency may return 0 when the number is unknown; at least two threads are started
  // in any case.
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&stop] {
      // Relaxed order is enough: the flag is the one thing the threads share, and no other data
      // depends on when they see it change.
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  // The gap between showing the prompt and switching the echo off is short, so one run would
  // seldom hit it; many runs on busy cores make it likely that a wrong order shows.
  constexpr int kRuns = 200;
  int hung = 0, echoed = 0, lost = 0;
  std::string example;
  for (int i = 0; i < kRuns; ++i) {
    TerminalRun run = RunOnTerminal(With(kPostgres, {"show"}), std::string(32, 'p') + "Zq9x7Wv\n",
                                    dir_, std::chrono::seconds(10));
    // The length in the refusal proves that the whole password arrived: a byte lost on the way
    // would give another number.
    const bool read = run.shown.find("is 39 bytes") != std::string::npos;
    hung += run.ended ? 0 : 1;
    echoed += run.shown.find("Zq9x7Wv") != std::string::npos ? 1 : 0;
    // A run that did not end is counted as hung and not as lost as well, so the two numbers point
    // to different faults.
    lost += run.ended && !read ? 1 : 0;
    // Keeps the screen of the first bad run for the failure message; later ones are only counted.
    if ((!run.ended || !read) && example.empty()) example = run.shown;
  }
  stop = true;
  // The threads hold a reference to stop and have to be joined before it goes out of scope.
  // Destroying a thread that was not joined would end the test program.
  for (std::thread& thread : load) thread.join();
  std::printf("%d runs: %d waited past 10 s, %d echoed the password, %d lost it\n", kRuns, hung,
              echoed, lost);
  EXPECT_EQ(hung, 0) << example;
  EXPECT_EQ(echoed, 0);
  EXPECT_EQ(lost, 0) << example;
}

// Without a terminal and without the variable there is nobody to ask: the tool says so
// instead of trying a login without a password.
TEST_F(Tool, WithoutTerminalOrPasswordVariableItSaysSo) {
  // The message names the variable that was looked for, so the second row has to show the one
  // chosen with --password-env. Both rows count on that variable being unset; for the default one
  // Run sees to it.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {With(kPostgres, {"show"}),
       "serverlist: SERVERLIST_PASSWORD is not set and there is no terminal to ask on"},
      {With(kPostgres, {"--password-env", "CATALOGUE_PASSWORD", "show"}),
       "serverlist: CATALOGUE_PASSWORD is not set and there is no terminal to ask on"},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args);  // a session of its own, without a terminal
    // A missing password counts as a matter of how the tool was called, like a bad argument, and
    // gives 2 where a failed login would give 1.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.FirstErrorLine(), c.message) << result.err;
  }
}

}  // namespace
