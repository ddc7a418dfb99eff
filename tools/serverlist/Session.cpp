/*
 * Runs a session of text commands against one server list component. Run splits the input into
 * lines, and Execute parses each with CLI11, picks one handler and turns a ToolError into a
 * message and a failed line. Handlers receive a Context: they write prose to the transcript and
 * fill a JSON object that Execute prints when a JSON stream was given. Those that change the
 * component sample its totals first, so that TotalChange can show the old and new values
 * afterwards. The loaded flag and the parser's argument strings outlive a single line, so Load
 * maintains the first and Execute resets the second.
 */
#include "serverlist/Session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>

#include "host/Catalogue.h"
#include "serverlist/Check.h"
#include "GbkText.h"
#include "host/ToolError.h"

namespace serverlist {

// The arguments of one command line as typed; numbers are read by Number below, so
// that a mistake is named in plain words. Reset before each line, since the parser
// leaves variables of options that a line does not give as they were.
struct CommandArgs {
  std::string kind;
  std::string server;
  std::string station = "0";
  std::string online = "0";
  std::string name;
  std::string limit = std::to_string(kDefaultFindingLimit);
  bool json = false;
};

// The session's commands as a parser of command lines.
struct Commands {
  // The options built below keep references into args, so a Commands object must stay at one
  // address for as long as its parser is used.
  CLI::App app{"Commands, one a line:", ""};
  CommandArgs args;
  CLI::App* load;
  CLI::App* registerServer;
  CLI::App* online;
  CLI::App* remove;
  CLI::App* clear;
  CLI::App* totals;
  CLI::App* check;
  CLI::App* show;
  CLI::App* help;
  CLI::App* quit;

  Commands() {
    // Exactly one subcommand a line: none or two is a parse error, which keeps the argument fields
    // shared between commands from mixing.
    app.require_subcommand(1, 1);
    load = app.add_subcommand("load",
                              "Load the catalogue (again): registered servers stay, each "
                              "kind's total is recounted and the servers are placed into "
                              "the loaded regions");
    load->alias("reload");
    registerServer = app.add_subcommand("register",
                                        "Register a game server: it is traced, counted "
                                        "into its kind and placed into every region "
                                        "offering its kind");
    registerServer->add_option("KIND", args.kind, "KindID of the server (0 to 65535)")->required();
    registerServer->add_option("SERVER", args.server, "ServerID within the kind (0 to 65535)")
        ->required();
    registerServer->add_option("NAME", args.name, "server name (quote it when it has spaces)")
        ->required();
    registerServer->add_option("--station", args.station, "StationID it serves (default 0)")
        ->type_name("N");
    // Shares its variable with the COUNT argument of the online command; the default of "0"
    // matters here, because COUNT is required there.
    registerServer->add_option("--online", args.online, "users online at registration (default 0)")
        ->type_name("N");
    online =
        app.add_subcommand("online", "Report a server's online count; its kind's total follows");
    online->add_option("KIND", args.kind, "KindID of the server")->required();
    online->add_option("SERVER", args.server, "ServerID within the kind")->required();
    online->add_option("COUNT", args.online, "users online now (0 to 4294967295)")->required();
    remove = app.add_subcommand("remove", "Remove a registered server; its kind's total follows");
    remove->add_option("KIND", args.kind, "KindID of the server")->required();
    remove->add_option("SERVER", args.server, "ServerID within the kind")->required();
    clear = app.add_subcommand("clear",
                               "Remove every registered server (kinds keep their totals "
                               "until their next recount or load)");
    totals = app.add_subcommand("totals", "Show each kind's online total");
    check = app.add_subcommand("check",
                               "Report every row the last load dropped or changed, and "
                               "kind totals that wrapped");
    check
        ->add_option("--limit", args.limit,
                     "show at most N findings of each procedure and reason (default " +
                         std::to_string(kDefaultFindingLimit) + "; 0: all)")
        ->type_name("N");
    show = app.add_subcommand("show", "Show the catalogue");
    show->add_flag("--json", args.json, "as JSON");
    help = app.add_subcommand("help", "Show these commands");
    quit = app.add_subcommand("quit", "End the session");
    quit->alias("exit");
  }
};

namespace {

// The number an argument names, from 0 to maximum; a UsageError in plain words else.
uint32_t Number(const std::string& what, const std::string& text, uint32_t maximum) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // A negative number is a number, only out of range.
  const bool negative = text.size() > 1 && text[0] == '-' &&
                        text.find_first_not_of("0123456789", 1) == std::string::npos;
  // Separates text that is no number from a number out of range. With a maximum of 65535, "12a",
  // "-" and the empty text stop here, while "-1" and "65536" go on to the range message.
  if (!digits && !negative) throw UsageError(what + ": '" + Escaped(text) + "' is not a number");
  uint64_t value = 0;
  // A value too large for 64 bits makes from_chars report an error, so it cannot wrap into the
  // range. A negative text skips the conversion and fails through fits.
  bool fits =
      digits && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
  if (!fits || value > maximum) {
    throw UsageError(what + ": " + text + " is out of range: it takes 0 to " +
                     std::to_string(maximum));
  }
  return static_cast<uint32_t>(value);
}

// KindID, ServerID and StationID are narrowed to 16 bits after this check, so the limit is what
// makes those casts lossless.
constexpr uint32_t kMaxIdentity = 65535;
constexpr uint32_t kMaxCount = 4294967295u;

std::string KindLabel(IServerListCenter& center, uint16_t kindId) {
  const tagGameKindItem* kind = center.SearchGameKind(kindId);
  // Callers may pass a kind that no catalogue lists, so a missing one gets a label instead of a
  // null access.
  if (kind == nullptr) return "kind " + std::to_string(kindId) + " (not in the catalogue)";
  return "kind " + std::to_string(kindId) + " " + ShownName(kind->GameKind.KindName);
}

// The kind's online total, or nothing when the kind is not listed.
bool KindOnline(IServerListCenter& center, uint16_t kindId, uint32_t& online) {
  const tagGameKindItem* kind = center.SearchGameKind(kindId);
  // Left untouched when the kind is missing, so callers set their variable to 0 beforehand and use
  // the returned flag to tell "not listed" from "0 online".
  if (kind != nullptr) online = kind->GameKind.OnlineCount;
  return kind != nullptr;
}

std::string ServerLabel(uint16_t kindId, uint16_t serverId) {
  return "server " + std::to_string(serverId) + " of kind " + std::to_string(kindId);
}

std::string RegionLabel(CRegionInfo& region) {
  const tagRegion* info = region.GetRegionInfo();
  return "region " + std::to_string(info->RegionID) + " " + ShownName(info->RegionName);
}

// What every command works with.
struct Context {
  ComponentHost& host;
  const Connection& connection;
  std::ostream& out;
  const CommandArgs& args;
  // Refers to the session's own flag, so what Load sets here is still there for later commands.
  bool& loaded;
  nlohmann::ordered_json& result;  // the command's JSON object, filled by the command

  IServerListCenter& center() { return host.Center(); }
  // Parses the text again at each call and throws on a bad value. Handlers therefore call it once,
  // at their start, before they change anything in the component.
  uint16_t kindId() const { return static_cast<uint16_t>(Number("KIND", args.kind, kMaxIdentity)); }
  uint16_t serverId() const {
    return static_cast<uint16_t>(Number("SERVER", args.server, kMaxIdentity));
  }
};

// "kind 101 斗地主: 120 -> 200 online", or why no kind counts the server; and the same
// for JSON in result["kind"].
std::string TotalChange(Context& c, uint16_t kindId, bool listedBefore, uint32_t before) {
  // Call this after the component has been changed: it reads the new total itself, while before
  // and listedBefore must have been sampled ahead of the change.
  uint32_t after = 0;
  bool listed = KindOnline(c.center(), kindId, after);
  // An unlisted kind gets JSON null for its counts, so a reader can tell it from a kind that has 0
  // users.
  c.result["kind"] = {
      {"kindId", kindId},
      {"listed", listed},
      {"onlineBefore", listedBefore ? nlohmann::ordered_json(before) : nlohmann::ordered_json()},
      {"onlineCount", listed ? nlohmann::ordered_json(after) : nlohmann::ordered_json()}};
  if (!listed) {
    // The flag is also false after a failed load, so this wording covers that case as well as a
    // session that never loaded.
    if (!c.loaded) return "no catalogue is loaded: no kind counts this server (load first)";
    return "kind " + std::to_string(kindId) +
           " is not in the catalogue: no kind counts this server";
  }
  std::string text = KindLabel(c.center(), kindId) + ": ";
  if (listedBefore) text += std::to_string(before) + " -> ";
  return text + std::to_string(after) + " online";
}

void Load(Context& c) {
  IServerListCenter& center = c.center();
  uint32_t kept = center.GetGameServerCount();
  // Cleared before the attempt: when the host throws, the flag stays false, and check refuses to
  // run on whatever the failed load left.
  c.loaded = false;
  c.host.Load(c.connection);
  c.loaded = true;
  c.out << "loaded " << c.connection.Describe() << ": " << center.GetGameTypeCount() << " types, "
        << center.GetGameKindCount() << " kinds, " << center.GetGameStationCount() << " stations, "
        << center.GetUserBuyRoomCount() << " bought rooms (" << center.GetOverdueRoomCount()
        << " overdue), " << center.GetRegionCount() << " regions, " << center.GetLobbysCount()
        << " lobby servers; region version " << *center.GetRegionVersion() << ", lobby version "
        << *center.GetLobbysVersion() << "\n";
  c.result["totals"] = {{"types", center.GetGameTypeCount()},
                        {"kinds", center.GetGameKindCount()},
                        {"stations", center.GetGameStationCount()},
                        {"servers", kept},
                        {"regions", center.GetRegionCount()},
                        {"userBuyRooms", center.GetUserBuyRoomCount()},
                        {"overdueRooms", center.GetOverdueRoomCount()},
                        {"lobbys", center.GetLobbysCount()}};
  c.result["versions"] = {{"region", *center.GetRegionVersion()},
                          {"lobbys", *center.GetLobbysVersion()}};
  // With no registered servers there is nothing to say about recounts or placements, so the lines
  // for each region are left out.
  if (kept == 0) return;
  c.out << "kept " << kept << " registered server" << (kept == 1 ? "" : "s")
        << ": every loaded kind recounted, the servers placed into the loaded regions\n";
  for (CRegionInfo* region : RegionsOf(center)) {
    uint32_t servers = region->GetGameServerCount();
    c.out << "  " << RegionLabel(*region) << " lists " << servers << " server"
          << (servers == 1 ? "" : "s") << "\n";
  }
}

void Register(Context& c) {
  IServerListCenter& center = c.center();
  const uint16_t kindId = c.kindId();
  const uint16_t serverId = c.serverId();
  // Zeroed at the start, so the name copied in below is followed by NUL bytes without a terminator
  // being written.
  tagGameServer server{};
  server.KindID = kindId;
  server.ServerID = serverId;
  server.StationID = static_cast<uint16_t>(Number("--station", c.args.station, kMaxIdentity));
  server.OnlineCount = Number("--online", c.args.online, kMaxCount);
  std::string gbk;
  if (!corvath::Utf8ToGbk(c.args.name, gbk)) {
    throw UsageError("the name '" + Escaped(c.args.name) + "' is not UTF-8 text that GBK can hold");
  }
  // Measured after the conversion, because the field holds GBK bytes and not the UTF-8 that was
  // typed. Using >= keeps one byte for the NUL: a name exactly as long as the field is refused.
  if (gbk.size() >= sizeof server.ServerName) {
    throw UsageError("the name '" + Escaped(c.args.name) + "' is " + std::to_string(gbk.size()) +
                     " bytes in GBK; a server name holds at most " +
                     std::to_string(sizeof server.ServerName - 1));
  }
  std::memcpy(server.ServerName, gbk.data(), gbk.size());
  // Looked up first so that a duplicate gets its own message; a false result from the insert below
  // then covers the remaining refusals.
  if (center.SearchGameServer(kindId, serverId) != nullptr) {
    throw ToolError(ServerLabel(kindId, serverId) +
                    " is registered already (the component keeps the first)");
  }
  // The kind's total must be read before the insert, or the "before -> after" text would show the
  // new value twice.
  uint32_t before = 0;
  bool listed = KindOnline(center, kindId, before);
  // The regions that hold one server more afterwards are those it was placed into.
  std::vector<CRegionInfo*> regions = RegionsOf(center);
  // Runs parallel to regions by index. The loop after the insert reads the same region pointers
  // again and compares each count with the one stored here.
  std::vector<uint32_t> counts;
  for (CRegionInfo* region : regions) counts.push_back(region->GetGameServerCount());
  if (!center.InsertGameServer(&server)) {
    throw ToolError("the component refused " + ServerLabel(kindId, serverId));
  }
  c.out << "registered " << ServerLabel(kindId, serverId) << " '" << Escaped(c.args.name)
        << "' at station " << server.StationID << " with " << server.OnlineCount << " online\n";
  // The JSON carries the name as typed, in UTF-8, and not the GBK bytes handed to the component.
  c.result["server"] = {{"kindId", kindId},
                        {"serverId", serverId},
                        {"stationId", server.StationID},
                        {"onlineCount", server.OnlineCount},
                        {"serverName", c.args.name}};
  c.out << "  " << TotalChange(c, kindId, listed, before) << "\n";
  nlohmann::ordered_json placed = nlohmann::ordered_json::array();
  std::string names;
  for (size_t i = 0; i < regions.size(); ++i) {
    // An unchanged count means this region did not take the server. Going from 3 to 4 servers puts
    // its RegionID in the JSON list and its label in the text.
    if (regions[i]->GetGameServerCount() == counts[i]) continue;
    placed.push_back(regions[i]->GetRegionInfo()->RegionID);
    names += (names.empty() ? "" : ", ") + RegionLabel(*regions[i]);
  }
  c.result["regions"] = placed;
  if (!names.empty()) {
    c.out << "  placed in " << names << "\n";
  } else if (c.loaded) {
    // Two different reasons for an empty list: regions are there but none took the server, or, in
    // the next branch, no load has succeeded.
    c.out << "  placed in no region: no region offers kind " << kindId << "\n";
  } else {
    c.out << "  placed in no region: no catalogue is loaded\n";
  }
}

void Online(Context& c) {
  IServerListCenter& center = c.center();
  const uint16_t kindId = c.kindId();
  const uint16_t serverId = c.serverId();
  const uint32_t count = Number("COUNT", c.args.online, kMaxCount);
  const tagGameServerItem* server = center.SearchGameServer(kindId, serverId);
  if (server == nullptr) throw ToolError("no " + ServerLabel(kindId, serverId) + " is registered");
  // Copied out before the update, since the item belongs to the component and may show the new
  // count afterwards.
  uint32_t serverBefore = server->GameServer.OnlineCount;
  uint32_t before = 0;
  // Sampled between the lookup and the update, so an unknown server is reported first and the old
  // total is still in place.
  bool listed = KindOnline(center, kindId, before);
  if (!center.UpdateServerOnline(kindId, serverId, count)) {
    throw ToolError("the component refused the count for " + ServerLabel(kindId, serverId));
  }
  c.result["server"] = {{"kindId", kindId},
                        {"serverId", serverId},
                        {"onlineBefore", serverBefore},
                        {"onlineCount", count}};
  c.out << ServerLabel(kindId, serverId) << ": " << serverBefore << " -> " << count << " online\n  "
        << TotalChange(c, kindId, listed, before) << "\n";
}

void Remove(Context& c) {
  IServerListCenter& center = c.center();
  const uint16_t kindId = c.kindId();
  const uint16_t serverId = c.serverId();
  uint32_t before = 0;
  bool listed = KindOnline(center, kindId, before);
  // The delete doubles as the existence test, so no lookup comes before it. The kind's total had
  // to be read above, because it follows the removal at once.
  if (!center.DeleteGameServer(kindId, serverId)) {
    throw ToolError("no " + ServerLabel(kindId, serverId) + " is registered");
  }
  c.result["server"] = {{"kindId", kindId}, {"serverId", serverId}};
  c.out << "removed " << ServerLabel(kindId, serverId)
        << " (regions keep their copies until the next load)\n  "
        << TotalChange(c, kindId, listed, before) << "\n";
}

void Clear(Context& c) {
  // Read before clearing, since the count is what gets reported and would be gone afterwards.
  uint32_t count = c.center().GetGameServerCount();
  c.center().ClearGameServers();
  c.result["cleared"] = count;
  c.out << "cleared " << count << " server" << (count == 1 ? "" : "s")
        << " (kinds keep their totals until their next recount or load; regions keep their "
           "copies)\n";
}

// Only the kinds that have users or servers get a line; the rest is said in one.
void Totals(Context& c) {
  CatalogueView view = TakeCatalogue(c.center());
  // Summed in 64 bits because each kind has a 32-bit count: two kinds at 3000000000 give
  // 6000000000, which 32 bits cannot hold.
  uint64_t total = 0;
  size_t quiet = 0;
  std::ostringstream busy;
  nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
  for (const tagGameKind& kind : view.kinds) {
    total += kind.OnlineCount;
    size_t servers = 0;
    // Adds 0 or 1 for each registered server. A server whose kind is not in the catalogue matches
    // no kind here, yet it is still part of the registered total in the first line.
    for (const tagGameServerItem& s : view.servers) servers += s.GameServer.KindID == kind.KindID;
    kinds.push_back({{"kindId", kind.KindID},
                     {"kindName", Name(kind.KindName)},
                     {"onlineCount", kind.OnlineCount},
                     {"servers", servers}});
    // A kind without servers can still have users, because clear leaves the totals standing; such
    // a kind keeps its own line. The JSON above lists quiet kinds too.
    if (kind.OnlineCount == 0 && servers == 0) {
      ++quiet;
      continue;
    }
    busy << "  kind " << kind.KindID << " " << ShownName(kind.KindName) << ": " << kind.OnlineCount
         << " online on " << servers << " server" << (servers == 1 ? "" : "s") << "\n";
  }
  c.result["online"] = total;
  c.result["servers"] = view.servers.size();
  c.result["kinds"] = kinds;
  c.out << "online: " << total << " users in " << view.kinds.size()
        << (view.kinds.size() == 1 ? " kind, " : " kinds, ") << view.servers.size()
        << (view.servers.size() == 1 ? " server" : " servers") << " registered\n"
        << busy.str();
  // This also covers an empty catalogue: with no kinds quiet is 0, so the text below never says
  // "every kind" about nothing.
  if (quiet == 0) return;
  c.out << "  "
        << (quiet == view.kinds.size()
                ? std::string("every kind")
                : "the other " + std::to_string(quiet) + (quiet == 1 ? " kind" : " kinds"))
        << ": 0 online, no server\n";
}

void Check(Context& c) {
  if (!c.loaded) throw ToolError("no catalogue is loaded: load it first, then check it");
  // The limit bounds the findings shown for each procedure and reason; 0 shows all of them. A bad
  // number throws before the check starts.
  CheckReport report = CheckCatalogue(c.center(), c.host.LibraryDirectory(), c.connection,
                                      Number("--limit", c.args.limit, kMaxCount));
  c.result["check"] = CheckJson(report, c.connection);
  c.out << CheckText(report, c.connection);
}

void Show(Context& c) {
  CatalogueView view = TakeCatalogue(c.center());
  // The flag changes the transcript alone; the command's JSON object receives the catalogue either
  // way.
  if (c.args.json) {
    c.out << JsonText(CatalogueJson(view, c.connection.SourceJson()), 2) << "\n";
  } else {
    c.out << CatalogueText(view);
  }
  c.result["catalogue"] = CatalogueJson(view, c.connection.SourceJson());
}

// Why a line cannot be a command, or empty when it can.
std::string Refusal(const std::string& line) {
  if (line.find('\0') != std::string::npos) return "holds a NUL byte";
  // Holds the quote character that is open, or 0. The other kind of quote inside it is plain text,
  // so "it's" within double quotes passes, while a bare it's is refused as unterminated.
  char quote = 0;
  for (char ch : line) {
    if (quote == 0 && (ch == '"' || ch == '\''))
      quote = ch;
    else if (ch == quote)
      quote = 0;
  }
  if (quote != 0) return std::string("has an unterminated ") + quote + " quote";
  return std::string();
}

// The first bytes of a refused line, escaped, so that a huge or binary line does not
// flood the terminal.
std::string FirstBytes(const std::string& line) {
  constexpr size_t kShown = 40;
  // Example of the back-off: a three-byte character starting at offset 38 covers 38 to 40, so the
  // cut moves from 40 to 38 and the character is dropped whole. A line of 40 bytes or fewer is
  // shown in full.
  size_t cut = std::min(kShown, line.size());
  // Not inside a UTF-8 character: back off its continuation bytes.
  while (cut < line.size() && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;
  return "'" + Escaped(line.substr(0, cut)) + (cut < line.size() ? "'..." : "'");
}

// Reads one line of at most limit bytes into line; the rest of a longer line is
// skipped and its length counted in length. False at the end of input.
bool ReadLine(std::istream& in, std::string& line, size_t limit, size_t& length) {
  line.clear();
  length = 0;
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    // Reads from the stream buffer byte by byte, so an overlong line never takes more memory than
    // the limit allows.
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line without a newline still counts as a line; the next call then finds nothing and
      // returns false.
      return length > 0;
    }
    if (c == '\n') return true;
    // Counts each byte but stores only the first limit of them. With a limit of 4, "abcdef" leaves
    // "abcd" in line and 6 in length, and a length above the limit tells the caller that the line
    // was cut.
    if (length++ < limit) line.push_back(static_cast<char>(c));
  }
}

}  // namespace

Session::Session(ComponentHost& host, const Connection& connection, std::ostream& transcript,
                 std::ostream* json)
    : host_(host),
      connection_(connection),
      out_(transcript),
      json_(json),
      commands_(std::make_unique<Commands>()) {}

// Defined here, where Commands is a complete type, because unique_ptr needs the full type to
// delete it.
Session::~Session() = default;

std::string Session::CommandsHelp() {
  // Uses a parser of its own and derives the text from it, so a command or option added to
  // Commands shows up here without further work.
  Commands commands;
  std::ostringstream text;
  text << "Session commands, one a line (COMMAND --help for one in full):\n";
  // An empty filter makes CLI11 return every subcommand, not just those parsed on the last line.
  for (const CLI::App* command : commands.app.get_subcommands({})) {
    std::string synopsis = command->get_name();
    for (const std::string& alias : command->get_aliases()) synopsis += " | " + alias;
    // Positional arguments come first and options follow in brackets, whatever order they were
    // added in: "register KIND SERVER NAME [--station N] [--online N]".
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional()) synopsis += " " + option->get_name();
    }
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional() || option == command->get_help_ptr()) continue;
      synopsis += " [" + option->get_name();
      std::string type = option->get_type_name();
      if (!type.empty() && type != "TEXT") synopsis += " " + type;
      synopsis += "]";
    }
    text << "  " << synopsis << "\n      " << command->get_description() << "\n";
  }
  return text.str();
}

int Session::Run(std::istream& in, bool interactive) {
  // A failed line does not end the session; it only turns the final exit code into kExitFailure.
  bool allSucceeded = true;
  std::string line;
  size_t length = 0;
  size_t number = 0;
  quit_ = false;
  bool first = true;      // nothing written yet
  bool narrated = false;  // the last line written was a comment
  while (!quit_) {
    if (interactive) out_ << "serverlist> " << std::flush;
    if (!ReadLine(in, line, kMaxLine, length)) break;
    // Counted before blank lines and comments are skipped, so the number in messages and JSON
    // matches the line's place in the input.
    ++number;
    if (length > kMaxLine) {
      std::string reason = "line " + std::to_string(number) + " is " + std::to_string(length) +
                           " bytes long; a command takes at most " + std::to_string(kMaxLine) +
                           ": " + FirstBytes(line);
      // Flushed before writing to standard error, so the message appears after the output of
      // earlier commands when both streams go to one place.
      out_.flush();
      std::cerr << "serverlist: " << reason << std::endl;
      if (json_ != nullptr) {
        *json_ << JsonText({{"format", kJsonFormat},
                            {"line", number},
                            {"input", FirstBytes(line)},
                            {"command", nullptr},
                            {"ok", false},
                            {"error", reason}})
               << "\n";
      }
      allSucceeded = false;
      continue;
    }
    // Carriage returns are trimmed as well, so input with CRLF line ends works.
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    size_t end = line.find_last_not_of(" \t\r");
    std::string text = line.substr(start, end + 1 - start);
    if (text[0] == '#') {
      // Comments are echoed only when the input is not interactive. The blank line is left out
      // after another comment, which keeps a run of comments together with the command it
      // introduces.
      if (!interactive) out_ << (first || narrated ? "" : "\n") << Escaped(text) << "\n";
      first = false;
      narrated = true;
      continue;
    }
    if (!interactive) out_ << (first || narrated ? "" : "\n") << "> " << Escaped(text) << "\n";
    first = false;
    narrated = false;
    if (!Execute(text, number)) allSucceeded = false;
    out_.flush();
  }
  // When input ends at the prompt, the cursor is still on the prompt's line; after quit it is not.
  if (interactive && !quit_) out_ << "\n";
  return allSucceeded ? 0 : kExitFailure;
}

bool Session::Execute(const std::string& line, size_t number) {
  Commands& commands = *commands_;
  // The fields common to every command are set first and keep that order in the output; handlers
  // append theirs behind them. Success is assumed until the catch block below says otherwise.
  nlohmann::ordered_json result = {{"format", kJsonFormat},
                                   {"line", number},
                                   {"input", line},
                                   {"command", nullptr},
                                   {"ok", true}};
  bool succeeded = true;
  try {
    std::string refusal = Refusal(line);
    if (!refusal.empty()) {
      // Replaces the full text set above with its escaped beginning, so a refused line does not
      // enter the JSON whole.
      result["input"] = FirstBytes(line);
      throw UsageError("line " + std::to_string(number) + " " + refusal + ": " + FirstBytes(line));
    }
    std::string word = line.substr(0, line.find_first_of(" \t"));
    CLI::App* named = nullptr;
    for (CLI::App* command : commands.app.get_subcommands({})) {
      // This matches aliases too, and the JSON then reports the main name: "reload" is recorded as
      // "load".
      if (command->check_name(word)) named = command;
    }
    if (named == nullptr) {
      throw UsageError("unknown command '" + Escaped(word) + "' (type help for the commands)");
    }
    result["command"] = named->get_name();
    // Assigned into the existing object, because the parser's options refer to its members.
    // Without the reset, a --station given on one register line would still apply to the next.
    commands.args = CommandArgs();
    try {
      commands.app.parse(line);
    } catch (const CLI::CallForHelp&) {
      // CLI11 signals --help with an exception that is itself a ParseError, so this handler has to
      // come first. Asking for help counts as success and runs no command.
      out_ << named->help();
      if (json_ != nullptr) *json_ << JsonText(result) << "\n";
      return true;
    } catch (const CLI::ParseError& e) {
      auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(named->get_formatter());
      std::string usage = formatter ? formatter->make_usage(named, named->get_name()) : "";
      while (!usage.empty() && usage.back() == '\n') usage.pop_back();
      // The usage goes on lines of its own after the message, which lets the JSON error below keep
      // just the first line.
      throw UsageError(std::string(e.what()) + "\n" + usage);
    }
    Context context{host_, connection_, out_, commands.args, loaded_, result};
    if (named == commands.load)
      Load(context);
    else if (named == commands.registerServer)
      Register(context);
    else if (named == commands.online)
      Online(context);
    else if (named == commands.remove)
      Remove(context);
    else if (named == commands.clear)
      Clear(context);
    else if (named == commands.totals)
      Totals(context);
    else if (named == commands.check) {
      Check(context);
      // Findings make the line count as failed for the exit code, while "ok" in the JSON stays
      // true because the check itself ran.
      succeeded = result["check"]["findings"].empty();
    } else if (named == commands.show)
      Show(context);
    else if (named == commands.help)
      out_ << CommandsHelp();
    else if (named == commands.quit)
      quit_ = true;
  } catch (const ToolError& e) {
    out_.flush();
    std::cerr << "serverlist: " << e.what() << std::endl;
    result["ok"] = false;
    std::string message = e.what();
    // Cuts off the usage text of a parse error. Fields that a handler had filled in before it
    // threw stay in the object.
    result["error"] = message.substr(0, message.find('\n'));
    succeeded = false;
  }
  // Reached after success and failure alike, so an executed line yields one JSON line; the help
  // branch above writes its own before it returns.
  if (json_ != nullptr) *json_ << JsonText(result) << "\n" << std::flush;
  return succeeded;
}

}  // namespace serverlist
