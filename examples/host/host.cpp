// An example host: a whole integration of the list center, as a platform server does it.
//
//   example_host LIBRARY CATALOGUE
//
// LIBRARY is the list center library (libServerListCenter.so.1), CATALOGUE a SQLite
// catalogue file anywhere (`serverlist create-sample` makes one). The host loads the
// component, loads the catalogue, registers game servers and reports their online counts,
// walks a region, removes a server, reloads safely into a second center, and releases
// everything. Every text the component hands out is GBK; the host shows it as UTF-8.

#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ILoadStatus.h"
#include "IServerListCenter.h"

namespace {

// A GBK text of the component as UTF-8; a byte that is no GBK character ends it.
std::string Utf8(const char* gbk) {
  static iconv_t convert = iconv_open("UTF-8", "GBK");
  if (convert == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string utf8(2 * std::strlen(gbk) + 1, '\0');
  char* in = const_cast<char*>(gbk);
  char* out = &utf8[0];
  size_t inLeft = std::strlen(gbk), outLeft = utf8.size();
  iconv(convert, &in, &inLeft, &out, &outLeft);
  utf8.resize(utf8.size() - outLeft);
  return utf8;
}

// The host's trace service: the component's lines, with what their level means.
class Sink final : public ITraceSink {
 public:
  bool IsValid() override { return true; }
  bool Release() override { return true; }  // the host owns it
  void* QueryInterface(const GUID& id, uint32_t version) override {
    return IsInterfaceGranted(id, version, IID_ITraceSink, VER_ITraceSink) ? this : nullptr;
  }
  bool SetTraceEnabled(bool) override { return true; }
  bool IsTraceEnabled() override { return true; }
  bool TraceText(const char* text, uint32_t level) override {
    const char* what = level == TRACE_LEVEL_REGISTRATION ? "registered"
                       : level == TRACE_LEVEL_DATABASE   ? "database"
                                                         : "trace";
    std::printf("  [%s] %s\n", what, Utf8(text).c_str());
    return true;
  }
};

// The component's library and its factory, for the life of the host.
struct Component {
  void* library = nullptr;
  ComponentFactory create = nullptr;

  explicit Component(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (library != nullptr) {
      create = reinterpret_cast<ComponentFactory>(dlsym(library, SERVERLISTCENTER_FACTORY_NAME));
    }
  }
  ~Component() {
    if (library != nullptr) dlclose(library);
  }

  // A new center with the host's sink, or null.
  IServerListCenter* NewCenter(Sink& sink) const {
    auto* center = static_cast<IServerListCenter*>(
        create != nullptr ? create(IID_IServerListCenter, VER_IServerListCenter) : nullptr);
    if (center != nullptr) center->SetTraceSink(&sink);
    return center;
  }
};

// Where the catalogue comes from. The file name goes in ConnectText3, which holds 31
// bytes; its directory goes to the database component's setting CORVATH_SQLITE_DIR, so
// that the file may be anywhere without the process changing its working directory.
bool DescribeCatalogue(const std::string& path, tagDataBaseInfo& database) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() >= sizeof database.ConnectText3) {
    std::fprintf(stderr, "%s: the file name must hold 1 to 31 bytes\n", name.c_str());
    return false;  // never cut: a shorter name would be another file
  }
  database = tagDataBaseInfo{};  // port 0: SQLite
  std::memcpy(database.ConnectText3, name.c_str(), name.size() + 1);
  setenv("CORVATH_SQLITE_DIR", directory.c_str(), 1);
  return true;
}

// Loads the catalogue into center; on failure says why, as the center tells it.
bool Load(IServerListCenter& center, const tagDataBaseInfo& database) {
  if (center.LoadServerList(&database)) return true;
  auto* status = static_cast<ILoadStatus*>(center.QueryInterface(IID_ILoadStatus, VER_ILoadStatus));
  std::printf("load failed: %s\n",
              status != nullptr ? Utf8(status->GetLastLoadFailure()).c_str() : "(no reason)");
  return false;
}

tagGameServer Server(uint16_t kindId, uint16_t serverId, uint32_t online, const char* name) {
  tagGameServer server{};
  server.KindID = kindId;
  server.ServerID = serverId;
  server.OnlineCount = online;
  std::snprintf(server.ServerName, sizeof server.ServerName, "%s", name);
  return server;
}

void ShowKind(const IServerListCenter& center, uint16_t kindId) {
  const tagGameKindItem* kind = center.SearchGameKind(kindId);
  if (kind != nullptr) {
    std::printf("kind %u %s: %u online\n", kind->GameKind.KindID,
                Utf8(kind->GameKind.KindName).c_str(), kind->GameKind.OnlineCount);
  }
}

// A walk of every list: start from a null cursor, and stop when the cursor is null again
// after a call. (A loop that stops when a call returns null never ends: after the last
// entry the next call starts over.)
void ShowRegions(IServerListCenter& center) {
  EnumPosition regions = nullptr;
  do {
    CRegionInfo* region = center.EnumRegion(regions);
    if (region == nullptr) break;
    std::printf("region %u %s: %u kinds, %u servers\n", region->GetRegionInfo()->RegionID,
                Utf8(region->GetRegionInfo()->RegionName).c_str(), region->GetGameKindCount(),
                region->GetGameServerCount());
    EnumPosition servers = nullptr;
    do {
      const tagGameServerItem* server = region->EnumGameServer(servers);
      if (server == nullptr) break;
      std::printf("  server %u of kind %u: %s\n", server->GameServer.ServerID,
                  server->GameServer.KindID, Utf8(server->GameServer.ServerName).c_str());
    } while (servers != nullptr);
  } while (regions != nullptr);
}

// Reloads without ever serving a half-loaded catalogue: a second center gets the running
// servers and the load; it replaces the first only when the load succeeded.
IServerListCenter* ReloadSafely(const Component& component, Sink& sink, IServerListCenter* serving,
                                const tagDataBaseInfo& database) {
  IServerListCenter* next = component.NewCenter(sink);
  if (next == nullptr) return serving;
  EnumPosition position = nullptr;
  do {
    const tagGameServerItem* server = serving->EnumGameServer(position);
    if (server == nullptr) break;
    next->InsertGameServer(&server->GameServer);
  } while (position != nullptr);
  if (!Load(*next, database)) {
    next->Release();
    std::printf("reload failed: still serving the catalogue loaded before\n");
    return serving;
  }
  serving->Release();
  std::printf("reloaded: now serving the new catalogue\n");
  return next;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: example_host LIBRARY CATALOGUE\n");
    return 2;
  }
  Component component(argv[1]);
  Sink sink;
  IServerListCenter* center = component.NewCenter(sink);
  if (center == nullptr) {
    std::fprintf(stderr, "%s: no list center (%s)\n", argv[1], dlerror());
    return 1;
  }
  tagDataBaseInfo database{};
  if (!DescribeCatalogue(argv[2], database) || !Load(*center, database)) {
    center->Release();
    return 1;
  }
  std::printf("loaded %u types, %u kinds, %u regions\n", center->GetGameTypeCount(),
              center->GetGameKindCount(), center->GetRegionCount());

  // Game servers come and go while the platform runs; each kind counts their players.
  const tagGameServer first = Server(201, 1, 120, "east-1"), second = Server(201, 2, 80, "east-2");
  center->InsertGameServer(&first);
  center->InsertGameServer(&second);
  ShowKind(*center, 201);
  center->UpdateServerOnline(201, 1, 150);
  ShowKind(*center, 201);
  ShowRegions(*center);
  center->DeleteGameServer(201, 2);
  ShowKind(*center, 201);

  center = ReloadSafely(component, sink, center, database);
  ShowKind(*center, 201);
  tagDataBaseInfo missing = database;
  std::strcpy(missing.ConnectText3, "missing.db");
  center = ReloadSafely(component, sink, center, missing);
  ShowKind(*center, 201);

  center->Release();  // one Release ends the center and everything it holds
  return 0;
}
