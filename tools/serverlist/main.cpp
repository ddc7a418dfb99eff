// serverlist: a host of the list center component. It loads the component by name at
// run time, the way a platform server does, loads a catalogue from SQLite or PostgreSQL
// and shows it, checks what a load drops or changes, or runs a session of commands that
// register servers and report their online counts while the component's trace lines
// appear.

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/Catalogue.h"
#include "serverlist/Check.h"
#include "host/ComponentHost.h"
#include "host/Connection.h"
#include "host/OsCalls.h"
#include "serverlist/SampleCatalogue.h"
#include "serverlist/Session.h"
#include "host/ToolError.h"
#include "service/Service.h"

namespace {

using namespace serverlist;

// The subcommand a command line chose, or the program itself.
const CLI::App* Chosen(const CLI::App& app) {
  // CLI11's get_subcommands() lists the subcommands that were parsed, not those defined, so before
  // parsing, or when no command was given, the loop does not run and the result is the address of
  // app itself. UsageFailure and the ExtrasError handler compare against that address.
  const CLI::App* chosen = &app;
  while (!chosen->get_subcommands().empty()) chosen = chosen->get_subcommands().front();
  return chosen;
}

// Climbs from the command to the program and puts each parent's name in front, so the show command
// gives "serverlist show", which is what the usage line and the --help hint have to say to be
// typed as they stand.
std::string CommandPath(const CLI::App* command) {
  std::string path = command->get_name();
  for (const CLI::App* parent = command->get_parent(); parent != nullptr;
       parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

// A bad command line: the reason on one line, then the usage of the command at fault.
int UsageFailure(const CLI::App& app, const std::string& reason) {
  // Works before app.parse too, as main does for the password options: nothing is chosen then, and
  // the program's own usage is shown.
  const CLI::App* chosen = Chosen(app);
  std::string path = chosen == &app ? app.get_name() : CommandPath(chosen);
  std::cerr << "serverlist: " << reason << "\n";
  // make_usage belongs to CLI::Formatter, not to the base class that get_formatter returns, hence
  // the cast. With a formatter of another type the usage is left out and the reason and the hint
  // still appear.
  if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(chosen->get_formatter())) {
    std::cerr << formatter->make_usage(chosen, path);
  }
  std::cerr << "Run '" << path << " --help' for more." << std::endl;
  return kExitUsage;
}

// A password (the database's: --password; Redis's: --redis-password) is never taken from
// the command line, where other users and the shell history would see it. Refused before
// parsing, so that no message repeats it; OPTION-env, the variable's name, is taken.
bool AsksForSecretArgument(int argc, char** argv, const std::string& option) {
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // After "--" the words are positional, so one that looks like the option is no option there.
    if (argument == "--") break;
    // A prefix test, so that both "--password x" and "--password=x" are caught, while
    // "--password-env NAME" passes on to the parser. The match is anchored at the start of the
    // word: "--redis-password" does not begin with "--password", which is why main asks once for
    // each option.
    if (argument.rfind(option, 0) == 0 && argument.rfind(option + "-env", 0) != 0) return true;
  }
  return false;
}

// Everything written to standard output has reached it. A full disk or a closed pipe
// is a failure like any other: the command did not deliver its output.
bool OutputDelivered() {
  // Flushed first, so that a write which fails only when the buffer is emptied shows up in the two
  // checks that follow.
  std::cout.flush();
  int code = os::StandardOutputError();
  // Both have to be good: the code the system gave and the state of the stream. When only the
  // stream has failed there is no code, and the message goes out without a system reason.
  if (code == 0 && std::cout) return true;
  std::cerr << "serverlist: cannot write to standard output"
            << (code != 0 ? std::string(": ") + std::strerror(code) : std::string()) << std::endl;
  return false;
}

// The exit status of a command that ran, given what it answered, after its output.
int Finished(int status) {
  // Lost output outweighs the command's own status: a check that found nothing would end with 0,
  // but ends with kExitFailure when its report could not be written.
  if (!OutputDelivered()) return kExitFailure;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  os::WriteStandardOutputDirectly();
  CLI::App app{
      "serverlist: a host of the list center component. It loads the component "
      "library by name, loads the game catalogue from a SQLite file or a PostgreSQL "
      "database through it, and shows the catalogue or runs a session of host "
      "commands.",
      "serverlist"};
  // At most one subcommand; none is reported after parsing, so that a mistyped one is
  // named as such instead of as a missing one.
  app.require_subcommand(0, 1);
  // Lets the program's options stand after the command as well, as in "serverlist show --sqlite
  // FILE". A subcommand takes this setting over when it is created, so the call has to come before
  // the first add_subcommand.
  app.fallthrough();
  app.set_version_flag("--version", "serverlist " SERVERLIST_VERSION,
                       "show the version of this tool and exit");
  app.footer(
      "The PostgreSQL password comes from the environment variable named by --password-env\n"
      "(SERVERLIST_PASSWORD by default) or is asked on the terminal, never from the command\n"
      "line. A database, a user, a password and the name of a SQLite file (not its path) hold at\n"
      "most 31 bytes each.\n"
      "--postgres reaches any ODBC source instead (SQL Server, PostgreSQL, ...) when the\n"
      "database component's setting CORVATH_ODBC holds an ODBC connection string, in which\n"
      "$ADDRESS, $PORT, $DATABASE, $USER and $PASSWORD stand for the values given here.\n"
      "Exit status: 0 done, 1 something failed (the message says what to check) or check\n"
      "found rows that the load drops or changes, 2 bad usage.");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "do not show the component's trace lines");

  // The parser writes into these variables through references, so they have to live until parsing
  // is over. capture_default_str copies the value a variable holds at that moment into the help
  // text, so defaults must be in place before the option is added.
  ConnectionOptions options;
  std::string library;
  app.add_option("--library", library,
                 "the list center library (default: " + os::LibraryFileName("ServerListCenter") +
                     " next to this program, or in the installed library directory)")
      ->type_name("PATH");
  CLI::Option* sqlite =
      app.add_option("--sqlite", options.sqlite,
                     "the SQLite catalogue file, relative to the working directory or absolute")
          ->type_name("FILE")
          ->capture_default_str();
  CLI::Option* postgres =
      app.add_option("--postgres", options.postgres,
                     "load from the database server at HOST[:PORT] (an IPv4 address or a host "
                     "name, which is resolved to its IPv4 address; port 5432 unless given): "
                     "PostgreSQL, or the ODBC source of CORVATH_ODBC")
          ->type_name("HOST[:PORT]");
  // Only options that were typed count here: the default of --sqlite does not clash with
  // --postgres, but typing both is a parse error and ends as bad usage.
  sqlite->excludes(postgres);
  // needs() makes --database without --postgres a parse error, and --user likewise. --password-env
  // has no such tie and is accepted with a SQLite catalogue too.
  app.add_option("--database", options.database, "the PostgreSQL database")
      ->type_name("NAME")
      ->needs(postgres);
  app.add_option("--user", options.user, "the PostgreSQL user")->type_name("NAME")->needs(postgres);
  app.add_option("--password-env", options.passwordVariable,
                 "the environment variable holding the PostgreSQL password")
      ->type_name("NAME")
      ->capture_default_str();

  CLI::App* create = app.add_subcommand(
      "create-sample",
      "Create the sample SQLite catalogue (the file named by --sqlite) from the "
      "project's SQL files: tables, the eleven procedures as views, sample rows");
  // Left empty when the option is not given; the default directory is looked up only when
  // create-sample runs.
  std::string sqlDirectory;
  bool replace = false;
  create
      ->add_option("--sql-dir", sqlDirectory,
                   "the directory of schema.sql, sqlite/procedures.sql and sample.sql "
                   "(default: the one installed with this program)")
      ->type_name("DIR");
  create->add_flag("--force", replace, "replace the file if it exists");

  CLI::App* show = app.add_subcommand(
      "show",
      "Load the catalogue and show it as a host builds its client lists: types and kinds "
      "by SortID with online totals, stations, servers, regions with their own types, kinds, "
      "stations, servers and bought rooms, the number of bought rooms and how many are "
      "overdue (the center lists its bought rooms by count only; each region lists its "
      "own), lobby servers, versions");
  // One variable serves the --json flags of show, check and session. They cannot collide, since at
  // most one subcommand is accepted.
  bool json = false;
  show->add_flag("--json", json, "as JSON (described in docs/serverlist.schema.json)");

  CLI::App* check = app.add_subcommand(
      "check",
      "Load the catalogue, read every row of the eleven procedures again and report each "
      "row that the load dropped or changed (duplicate keys, region rows of unlisted "
      "regions, kinds or stations, NULL keys, cut texts, '?' for characters GBK lacks, "
      "empty version results) and every procedure that fails: exit 0 when none, 1 when any");
  check->add_flag("--json", json, "as JSON (described in docs/serverlist.schema.json)");
  size_t limit = kDefaultFindingLimit;
  check
      ->add_option("--limit", limit,
                   "show at most N findings of each procedure and reason, and count the rest "
                   "(0: show them all)")
      ->type_name("N")
      ->capture_default_str();

  CLI::App* session = app.add_subcommand(
      "session",
      "Run host commands read from standard input, one a line (type help in the "
      "session for the list): load, reload, register, online, remove, clear, totals, check, "
      "show, quit");
  session->footer(Session::CommandsHelp());
  session->add_flag("--json", json,
                    "write one JSON object per command to standard output (JSON Lines) and the "
                    "transcript to standard error");

  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve the list center over HTTP: load the catalogue, let game servers register and "
      "report their online counts (PUT, DELETE), answer lists by region and kind, stream "
      "every change (/v1/events), show the live page (/) and the metrics (/metrics). "
      "SIGHUP or POST /v1/reload reloads the catalogue, keeping the registered servers; "
      "SIGTERM or SIGINT stops it");
  service::ServeOptions serveOptions;
  serve
      ->add_option("--listen", serveOptions.listen,
                   "the address and port to listen on: IPv4, [IPv6] or localhost, and a port "
                   "(0: any free one); it prints where it listens")
      ->type_name("ADDRESS:PORT")
      ->capture_default_str();
  serve
      ->add_option("--lease", serveOptions.lease,
                   "seconds a registration lasts without a PUT renewing it; a server whose "
                   "lease lapses is removed")
      ->type_name("SECONDS")
      ->capture_default_str();
  // The option itself is kept, because the variable's name alone cannot tell a typed value from
  // the default. After parsing, count() answers that.
  CLI::Option* tokenEnv =
      serve
          ->add_option("--token-env", serveOptions.tokenVariable,
                       "the environment variable holding the bearer token that writes (PUT, "
                       "DELETE, POST) need; without a token, writes are taken from loopback "
                       "only and serve listens on loopback only")
          ->type_name("NAME")
          ->capture_default_str();
  serve->add_option("--threads", serveOptions.threads, "network threads")
      ->type_name("N")
      ->capture_default_str();
  serve
      ->add_option("--max-connections", serveOptions.maxConnections,
                   "open connections at most; beyond, a new one is answered 503 and closed")
      ->type_name("N")
      ->capture_default_str();
  serve
      ->add_option("--header-timeout", serveOptions.headerTimeout,
                   "seconds a client has to send a request's header, and its body, once it "
                   "begins")
      ->type_name("SECONDS")
      ->capture_default_str();
  serve
      ->add_option("--idle-timeout", serveOptions.idleTimeout,
                   "seconds an idle keep-alive connection stays open")
      ->type_name("SECONDS")
      ->capture_default_str();
  // Collects the options that only refine the use of Redis, so that after parsing one flag can say
  // whether any of them was typed. A new option of this kind has to be pushed here as well;
  // --redis itself is not among them.
  std::vector<CLI::Option*> redisOptions;
  serve
      ->add_option("--redis", serveOptions.redis,
                   "share the live list with other instances through Redis at HOST:PORT (port "
                   "6379 unless given): every change is stored there and every instance "
                   "follows them; reads stay local")
      ->type_name("HOST:PORT");
  CLI::Option* redisPasswordEnv =
      serve
          ->add_option("--redis-password-env", serveOptions.redisPasswordVariable,
                       "the environment variable holding Redis's password (AUTH), used when "
                       "set; never the command line")
          ->type_name("NAME")
          ->capture_default_str();
  redisOptions.push_back(redisPasswordEnv);
  redisOptions.push_back(
      serve
          ->add_option("--redis-prefix", serveOptions.redisPrefix,
                       "what the names of this platform's keys in Redis begin with, so that "
                       "several platforms share one Redis")
          ->type_name("TEXT")
          ->capture_default_str());
  redisOptions.push_back(
      serve
          ->add_option("--redis-timeout", serveOptions.redisTimeout,
                       "seconds Redis may take to answer before the connection counts as "
                       "lost (writes are refused until it is back)")
          ->type_name("SECONDS")
          ->capture_default_str());
  redisOptions.push_back(
      serve
          ->add_option("--redis-stream-length", serveOptions.redisStreamLength,
                       "changes the stream in Redis keeps, about; an instance that falls "
                       "further behind reads the whole registry again")
          ->type_name("N")
          ->capture_default_str());
  serve->footer(
      "A request's header holds at most 16 KiB (431 beyond) and its body at most 64 KiB (413\n"
      "beyond). The API is described in docs/serverlist.openapi.json, also served at\n"
      "/v1/openapi.json; the README's \"Run it as a service\" shows it at work.\n"
      "The catalogue and the component come from the options before serve (--sqlite,\n"
      "--postgres, --database, --user, --password-env, --library, -q): see serverlist --help.\n"
      "Without a token, writes are taken from loopback only; behind a proxy on the same\n"
      "machine every client looks like loopback, so give the service a token there.");

  if (AsksForSecretArgument(argc, argv, "--redis-password")) {
    return UsageFailure(app,
                        "Redis's password is never taken from the command line: set it in "
                        "SERVERLIST_REDIS_PASSWORD (or the variable --redis-password-env names)");
  }
  if (AsksForSecretArgument(argc, argv, "--password")) {
    return UsageFailure(app,
                        "the password is never taken from the command line: set it in "
                        "SERVERLIST_PASSWORD (or the variable --password-env names), or "
                        "type it when asked");
  }
  try {
    // CLI11 reports help and version requests as exceptions too. These types and ExtrasError
    // derive from ParseError, so their handlers have to stand before the general one, or a request
    // for help would be treated by that one.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // help() passes the request on to the subcommand that was parsed, so "serverlist serve --help"
    // prints the text of serve although app is asked.
    std::cout << app.help();
    return Finished(0);
  } catch (const CLI::CallForVersion&) {
    std::cout << "serverlist " SERVERLIST_VERSION << std::endl;
    return Finished(0);
  } catch (const CLI::ExtrasError& e) {
    // A word where the subcommand goes is a mistyped command, not a stray argument.
    const CLI::App* chosen = Chosen(app);
    // Only a leftover word at program level that does not start with "-" is named as an unknown
    // command: "serverlist shwo" gives "unknown command 'shwo'". A stray option such as --bogus,
    // or an extra word after a valid command, falls through to the parser's own message.
    std::vector<std::string> extras = chosen->remaining();
    if (chosen == &app && !extras.empty() && extras.front().rfind("-", 0) != 0) {
      return UsageFailure(app, "unknown command '" + extras.front() +
                                   "' (commands: create-sample, show, check, session, serve)");
    }
    return UsageFailure(app, e.what());
  } catch (const CLI::ParseError& e) {
    // Exit code 0 marks a request rather than a mistake; app.exit prints what belongs to it.
    if (e.get_exit_code() == 0) return Finished(app.exit(e));
    return UsageFailure(app, e.what());
  }
  // The parser was told that no subcommand is acceptable, so the missing one is refused here, once
  // help, version and mistyped words have been dealt with.
  if (app.get_subcommands().empty()) {
    return UsageFailure(app, "a command is required: create-sample, show, check, session or serve");
  }

  try {
    // Handled before the connection and the host are made, because writing the sample file needs
    // neither; it works without a component library.
    if (create->parsed()) {
      // The parser allows this pair, as --postgres excludes only a typed --sqlite. Without the
      // test the default SQLite file would be written although a database server was named.
      if (!options.postgres.empty()) {
        throw UsageError(
            "create-sample makes a SQLite file; PostgreSQL takes the SQL files itself");
      }
      std::cout << CreateSampleCatalogue(
                       options.sqlite, sqlDirectory.empty() ? DefaultSqlDirectory() : sqlDirectory,
                       replace)
                << std::endl;
      return Finished(0);
    }
    // Also before the connection and the host: the service receives the options and the library
    // path instead of objects made here.
    if (serve->parsed()) {
      // Typing the default name still counts as given, since count() looks at the command line and
      // not at the value.
      serveOptions.tokenVariableGiven = tokenEnv->count() > 0;
      serveOptions.redisPasswordVariableGiven = redisPasswordEnv->count() > 0;
      for (const CLI::Option* option : redisOptions) {
        // Once true it stays true, so a single typed option among the four is enough.
        serveOptions.redisOptionsGiven = serveOptions.redisOptionsGiven || option->count() > 0;
      }
      return Finished(service::RunService(serveOptions, options,
                                          library.empty() ? DefaultLibraryPath() : library, quiet));
    }
    // The order of declaration matters at the end: locals are destroyed in reverse, so the session
    // goes first, then the host, then the connection, and the references the session holds stay
    // valid for its whole life.
    Connection connection(options);
    ComponentHost host(library.empty() ? DefaultLibraryPath() : library);
    // Set before the first load, so that -q covers that load as well.
    host.SetQuiet(quiet);
    if (show->parsed()) {
      host.Load(connection);
      CatalogueView view = TakeCatalogue(host.Center());
      if (json) {
        std::cout << JsonText(CatalogueJson(view, connection.SourceJson()), 2) << std::endl;
      } else {
        std::cout << CatalogueText(view) << std::flush;
      }
      return Finished(0);
    }
    if (check->parsed()) {
      CheckReport report = LoadAndCheck(host, connection, limit);
      if (json) {
        std::cout << JsonText(CheckJson(report, connection), 2) << std::endl;
      } else {
        std::cout << CheckText(report, connection) << std::flush;
      }
      // The check itself ran, yet a report that is not clean gives kExitFailure, so that a script
      // can branch on the status without reading the report.
      return Finished(report.Clean() ? 0 : kExitFailure);
    }
    // With --json standard output carries nothing but JSON objects and the transcript moves to
    // standard error. Without it the transcript takes standard output and the null pointer turns
    // the JSON off.
    Session commands(host, connection, json ? std::cerr : std::cout, json ? &std::cout : nullptr);
    // Prompts appear only for a person at a terminal who did not ask for JSON. With --json even
    // typed commands are handled as piped ones and echoed.
    return Finished(commands.Run(std::cin, !json && os::StandardInputIsTerminal()));
  } catch (const UsageError& e) {
    // Parsing has succeeded by now, so the usage shown is that of the chosen command: for
    // create-sample with --postgres, the usage of create-sample.
    return UsageFailure(app, e.what());
  } catch (const ToolError& e) {
    // Called for its flush: what the command had already written comes out ahead of the error
    // message. Its result does not matter, because the status is kExitFailure either way.
    OutputDelivered();
    std::cerr << "serverlist: " << e.what() << std::endl;
    return kExitFailure;
  }
}
