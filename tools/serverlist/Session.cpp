#include "Session.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <sstream>

#include "Catalogue.h"
#include "GbkText.h"
#include "ToolError.h"

namespace serverlist {

namespace {

// The arguments of one command line; reset before each line, since the parser leaves
// variables of options that a line does not give as they were.
struct CommandArgs {
  int64_t kind = 0;
  int64_t server = 0;
  int64_t station = 0;
  int64_t online = 0;
  std::string name;
  bool json = false;
};

const CLI::Range kIdentity(int64_t{0}, int64_t{65535}, "0 to 65535");
const CLI::Range kCount(int64_t{0}, int64_t{4294967295}, "0 to 4294967295");

// The session's commands as a parser of command lines.
struct Commands {
  CLI::App app{"Commands, one a line:", ""};
  CommandArgs args;
  CLI::App* load;
  CLI::App* registerServer;
  CLI::App* online;
  CLI::App* remove;
  CLI::App* clear;
  CLI::App* totals;
  CLI::App* show;
  CLI::App* help;
  CLI::App* quit;

  Commands() {
    app.require_subcommand(1, 1);
    load = app.add_subcommand("load", "Load the catalogue (again): registered servers stay, each "
                                      "kind's total is recounted and the servers are placed into "
                                      "the loaded regions");
    load->alias("reload");
    registerServer = app.add_subcommand("register", "Register a game server: it is traced, counted "
                                                    "into its kind and placed into every region "
                                                    "offering its kind");
    registerServer->add_option("KIND", args.kind, "KindID of the server")->required()->check(kIdentity);
    registerServer->add_option("SERVER", args.server, "ServerID within the kind")->required()->check(kIdentity);
    registerServer->add_option("NAME", args.name, "server name (quote it when it has spaces)")->required();
    registerServer->add_option("--station", args.station, "StationID it serves (default 0)")->type_name("N")->check(kIdentity);
    registerServer->add_option("--online", args.online, "users online at registration (default 0)")->type_name("N")->check(kCount);
    online = app.add_subcommand("online", "Report a server's online count; its kind's total follows");
    online->add_option("KIND", args.kind, "KindID of the server")->required()->check(kIdentity);
    online->add_option("SERVER", args.server, "ServerID within the kind")->required()->check(kIdentity);
    online->add_option("COUNT", args.online, "users online now")->required()->check(kCount);
    remove = app.add_subcommand("remove", "Remove a registered server; its kind's total follows");
    remove->add_option("KIND", args.kind, "KindID of the server")->required()->check(kIdentity);
    remove->add_option("SERVER", args.server, "ServerID within the kind")->required()->check(kIdentity);
    clear = app.add_subcommand("clear", "Remove every registered server (kinds keep their totals "
                                        "until their next recount or load)");
    totals = app.add_subcommand("totals", "Show each kind's online total");
    show = app.add_subcommand("show", "Show the catalogue");
    show->add_flag("--json", args.json, "as JSON");
    help = app.add_subcommand("help", "Show these commands");
    quit = app.add_subcommand("quit", "End the session");
    quit->alias("exit");
  }
};

std::string KindLabel(IServerListCenter& center, uint16_t kindId) {
  const tagGameKindItem* kind = center.SearchGameKind(kindId);
  if (kind == nullptr) return "kind " + std::to_string(kindId) + " (not in the catalogue)";
  return "kind " + std::to_string(kindId) + " " + Name(kind->GameKind.KindName);
}

// The kind's online total, or nothing when the kind is not listed.
bool KindOnline(IServerListCenter& center, uint16_t kindId, uint32_t& online) {
  const tagGameKindItem* kind = center.SearchGameKind(kindId);
  if (kind != nullptr) online = kind->GameKind.OnlineCount;
  return kind != nullptr;
}

std::string ServerLabel(uint16_t kindId, uint16_t serverId) {
  return "server " + std::to_string(serverId) + " of kind " + std::to_string(kindId);
}

std::string RegionLabel(const RegionView& region) {
  return "region " + std::to_string(region.region.RegionID) + " " + Name(region.region.RegionName);
}

// "kind 101 斗地主: 120 -> 200 online", or a note that no kind counts the server.
std::string TotalChange(IServerListCenter& center, uint16_t kindId, bool listedBefore,
                        uint32_t before) {
  uint32_t after = 0;
  if (!KindOnline(center, kindId, after)) {
    return "kind " + std::to_string(kindId) + " is not in the catalogue: no kind counts this server";
  }
  std::string text = KindLabel(center, kindId) + ": ";
  if (listedBefore) text += std::to_string(before) + " -> ";
  return text + std::to_string(after) + " online";
}

// What every command works with.
struct Context {
  ComponentHost& host;
  const Connection& connection;
  std::ostream& out;
  const CommandArgs& args;

  IServerListCenter& center() { return host.Center(); }
  uint16_t kindId() const { return static_cast<uint16_t>(args.kind); }
  uint16_t serverId() const { return static_cast<uint16_t>(args.server); }
};

void Load(Context& c) {
  IServerListCenter& center = c.center();
  uint32_t kept = center.GetGameServerCount();
  c.host.Load(c.connection);
  c.out << "loaded " << c.connection.Describe() << ": " << center.GetGameTypeCount() << " types, "
        << center.GetGameKindCount() << " kinds, " << center.GetGameStationCount() << " stations, "
        << center.GetUserBuyRoomCount() << " bought rooms (" << center.GetOverdueRoomCount()
        << " overdue), " << center.GetRegionCount() << " regions, " << center.GetLobbysCount()
        << " lobby servers; region version " << *center.GetRegionVersion() << ", lobby version "
        << *center.GetLobbysVersion() << "\n";
  if (kept == 0) return;
  CatalogueView view = TakeCatalogue(center);
  c.out << "kept " << kept << " registered server" << (kept == 1 ? "" : "s")
        << ": every loaded kind recounted, the servers placed into the loaded regions\n";
  for (const RegionView& region : view.regions) {
    c.out << "  " << RegionLabel(region) << " lists " << region.servers.size() << " server"
          << (region.servers.size() == 1 ? "" : "s") << "\n";
  }
}

void Register(Context& c) {
  IServerListCenter& center = c.center();
  const uint16_t kindId = c.kindId();
  const uint16_t serverId = c.serverId();
  tagGameServer server{};
  server.KindID = kindId;
  server.ServerID = serverId;
  server.StationID = static_cast<uint16_t>(c.args.station);
  server.OnlineCount = static_cast<uint32_t>(c.args.online);
  std::string gbk;
  if (!Utf8ToGbk(c.args.name, gbk)) {
    throw UsageError("the name '" + c.args.name + "' is not UTF-8 text that GBK can hold");
  }
  if (gbk.size() >= sizeof server.ServerName) {
    throw UsageError("the name '" + c.args.name + "' is " + std::to_string(gbk.size()) +
                     " bytes in GBK; a server name holds at most " +
                     std::to_string(sizeof server.ServerName - 1));
  }
  std::memcpy(server.ServerName, gbk.data(), gbk.size());
  if (center.SearchGameServer(kindId, serverId) != nullptr) {
    throw ToolError(ServerLabel(kindId, serverId) +
                    " is registered already (the component keeps the first)");
  }
  uint32_t before = 0;
  bool listed = KindOnline(center, kindId, before);
  if (!center.InsertGameServer(&server)) {
    throw ToolError("the component refused " + ServerLabel(kindId, serverId));
  }
  c.out << "registered " << ServerLabel(kindId, serverId) << " '" << c.args.name << "' at station "
        << server.StationID << " with " << server.OnlineCount << " online\n";
  c.out << "  " << TotalChange(center, kindId, listed, before) << "\n";
  CatalogueView view = TakeCatalogue(center);
  std::vector<const RegionView*> regions = RegionsListingServer(view, kindId, serverId);
  if (regions.empty()) {
    c.out << "  placed in no region: no region offers kind " << kindId << "\n";
    return;
  }
  c.out << "  placed in ";
  for (size_t i = 0; i < regions.size(); ++i) c.out << (i == 0 ? "" : ", ") << RegionLabel(*regions[i]);
  c.out << "\n";
}

void Online(Context& c) {
  IServerListCenter& center = c.center();
  const uint16_t kindId = c.kindId();
  const uint16_t serverId = c.serverId();
  const tagGameServerItem* server = center.SearchGameServer(kindId, serverId);
  if (server == nullptr) throw ToolError("no " + ServerLabel(kindId, serverId) + " is registered");
  uint32_t serverBefore = server->GameServer.OnlineCount;
  uint32_t before = 0;
  bool listed = KindOnline(center, kindId, before);
  if (!center.UpdateServerOnline(kindId, serverId, static_cast<uint32_t>(c.args.online))) {
    throw ToolError("the component refused the count for " + ServerLabel(kindId, serverId));
  }
  c.out << ServerLabel(kindId, serverId) << ": " << serverBefore << " -> " << c.args.online
        << " online\n  " << TotalChange(center, kindId, listed, before) << "\n";
}

void Remove(Context& c) {
  IServerListCenter& center = c.center();
  uint32_t before = 0;
  bool listed = KindOnline(center, c.kindId(), before);
  if (!center.DeleteGameServer(c.kindId(), c.serverId())) {
    throw ToolError("no " + ServerLabel(c.kindId(), c.serverId()) + " is registered");
  }
  c.out << "removed " << ServerLabel(c.kindId(), c.serverId())
        << " (regions keep their copies until the next load)\n  "
        << TotalChange(center, c.kindId(), listed, before) << "\n";
}

void Clear(Context& c) {
  uint32_t count = c.center().GetGameServerCount();
  c.center().ClearGameServers();
  c.out << "cleared " << count << " server" << (count == 1 ? "" : "s")
        << " (kinds keep their totals until their next recount or load; regions keep their "
           "copies)\n";
}

// Only the kinds that have users or servers get a line; the rest is said in one.
void Totals(Context& c) {
  CatalogueView view = TakeCatalogue(c.center());
  uint64_t total = 0;
  size_t quiet = 0;
  std::ostringstream busy;
  for (const tagGameKind& kind : view.kinds) {
    total += kind.OnlineCount;
    size_t servers = 0;
    for (const tagGameServerItem& s : view.servers) servers += s.GameServer.KindID == kind.KindID;
    if (kind.OnlineCount == 0 && servers == 0) {
      ++quiet;
      continue;
    }
    busy << "  kind " << kind.KindID << " " << Name(kind.KindName) << ": " << kind.OnlineCount
         << " online on " << servers << " server" << (servers == 1 ? "" : "s") << "\n";
  }
  c.out << "online: " << total << " users in " << view.kinds.size()
        << (view.kinds.size() == 1 ? " kind, " : " kinds, ") << view.servers.size()
        << (view.servers.size() == 1 ? " server" : " servers") << " registered\n"
        << busy.str();
  if (quiet == 0) return;
  c.out << "  "
        << (quiet == view.kinds.size()
                ? std::string("every kind")
                : "the other " + std::to_string(quiet) + (quiet == 1 ? " kind" : " kinds"))
        << ": 0 online, no server\n";
}

void Show(Context& c) {
  CatalogueView view = TakeCatalogue(c.center());
  if (c.args.json) {
    c.out << CatalogueJson(view).dump(2) << "\n";
  } else {
    c.out << CatalogueText(view);
  }
}

}  // namespace

Session::Session(ComponentHost& host, const Connection& connection, std::ostream& out)
    : host_(host), connection_(connection), out_(out) {}

std::string Session::CommandsHelp() {
  Commands commands;
  std::ostringstream text;
  text << "Session commands, one a line (COMMAND --help for one in full):\n";
  for (const CLI::App* command : commands.app.get_subcommands({})) {
    std::string synopsis = command->get_name();
    for (const std::string& alias : command->get_aliases()) synopsis += " | " + alias;
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional()) synopsis += " " + option->get_name();
    }
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional() || option == command->get_help_ptr()) continue;
      synopsis += " [" + option->get_name();
      // The type name as shown here leaves out what the validators append to it.
      std::string type = option->get_type_name();
      if (!type.empty()) synopsis += " " + type.substr(0, type.find(':'));
      synopsis += "]";
    }
    text << "  " << synopsis << "\n      " << command->get_description() << "\n";
  }
  return text.str();
}

int Session::Run(std::istream& in, bool interactive) {
  bool allSucceeded = true;
  std::string line;
  quit_ = false;
  bool first = true;      // nothing written yet
  bool narrated = false;  // the last line written was a comment
  while (!quit_) {
    if (interactive) out_ << "serverlist> " << std::flush;
    if (!std::getline(in, line)) break;
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    size_t end = line.find_last_not_of(" \t\r");
    std::string text = line.substr(start, end + 1 - start);
    if (text[0] == '#') {
      if (!interactive) out_ << (first || narrated ? "" : "\n") << text << "\n";
      first = false;
      narrated = true;
      continue;
    }
    if (!interactive) out_ << (first || narrated ? "" : "\n") << "> " << text << "\n";
    first = false;
    narrated = false;
    if (!Execute(text)) allSucceeded = false;
    out_.flush();
  }
  if (interactive && !quit_) out_ << "\n";
  return allSucceeded ? 0 : kExitFailure;
}

bool Session::Execute(const std::string& line) {
  Commands commands;
  try {
    std::string word = line.substr(0, line.find_first_of(" \t"));
    bool known = false;
    for (const CLI::App* command : commands.app.get_subcommands({})) {
      known = known || command->check_name(word);
    }
    if (!known) throw UsageError("unknown command '" + word + "' (type help for the commands)");
    try {
      commands.app.parse(line);
    } catch (const CLI::CallForHelp&) {
      for (CLI::App* command : commands.app.get_subcommands()) out_ << command->help();
      return true;
    } catch (const CLI::ParseError& e) {
      std::string usage;
      for (CLI::App* command : commands.app.get_subcommands()) {
        auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter());
        if (formatter) usage = formatter->make_usage(command, command->get_name());
      }
      while (!usage.empty() && usage.back() == '\n') usage.pop_back();
      throw UsageError(std::string(e.what()) + "\n" + usage);
    }
    CLI::App* chosen = commands.app.get_subcommands().front();
    Context context{host_, connection_, out_, commands.args};
    if (chosen == commands.load) Load(context);
    else if (chosen == commands.registerServer) Register(context);
    else if (chosen == commands.online) Online(context);
    else if (chosen == commands.remove) Remove(context);
    else if (chosen == commands.clear) Clear(context);
    else if (chosen == commands.totals) Totals(context);
    else if (chosen == commands.show) Show(context);
    else if (chosen == commands.help) out_ << CommandsHelp();
    else if (chosen == commands.quit) quit_ = true;
    return true;
  } catch (const ToolError& e) {
    out_.flush();
    std::cerr << "serverlist: " << e.what() << std::endl;
    return false;
  }
}

}  // namespace serverlist
