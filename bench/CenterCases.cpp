// The center cases. Every fixture is built once, on first use, outside the timed loops,
// and kept for the rest of the run, so that interleaved repetitions of a case and of its
// peer measure the same data. Keys are visited in a fixed shuffled order.

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Cases.h"
#include "Comparison.h"
#include "center/ServerListCenter.h"
#include "library/Factory.h"
#include "support/AllocationControl.h"
#include "support/CenterPeer.h"
#include "support/ComponentLibrary.h"
#include "support/FloodKeys.h"
#include "support/LargeCatalogue.h"
#include "support/Records.h"

namespace bench {

CenterPtr NewCenter() {
  CenterPtr center(static_cast<IServerListCenter*>(
      CreateServerListCenter(IID_IServerListCenter, VER_IServerListCenter)));
  if (!center) throw std::runtime_error("CreateServerListCenter gave no center");
  return center;
}

CenterPtr NewLibraryCenter() {
  // Loaded once, as the host tool loads it, and kept for the rest of the run.
  static const ComponentLibrary library(SLC_CENTER_PATH, SERVERLISTCENTER_FACTORY_NAME);
  if (library.Factory() == nullptr) {
    throw std::runtime_error("cannot load " SLC_CENTER_PATH " or find its factory");
  }
  CenterPtr center(static_cast<IServerListCenter*>(
      library.Factory()(IID_IServerListCenter, VER_IServerListCenter)));
  if (!center) throw std::runtime_error(SLC_CENTER_PATH " gave no center");
  return center;
}

namespace {

using records::Kind;
using records::Server;

struct ServerKey {
  uint16_t kindId;
  uint16_t serverId;
  uint32_t Composite() const { return uint32_t(serverId) << 16 | kindId; }
};

template <class T>
void Shuffle(std::vector<T>& values) {
  std::mt19937 random(20240601);
  std::shuffle(values.begin(), values.end(), random);
}

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("benchmark fixture: ") + what);
}

// Which code a center runs: the static core linked into this program, or the shipped
// shared library, loaded by path as a host loads it.
enum class Source { kCore, kLibrary };

CenterPtr MakeCenter(Source source) {
  return source == Source::kCore ? NewCenter() : NewLibraryCenter();
}

// A center with kinds 1..1000 and the given servers registered.
struct CatalogueCenter {
  CatalogueCenter(const std::vector<tagGameServer>& registered, Source source)
      : center(MakeCenter(source)), servers(registered) {
    for (uint16_t k = 1; k <= 1000; ++k) {
      const tagGameKind kind = Kind(k);
      Require(center->InsertGameKind(&kind), "kind refused");
    }
    for (const tagGameServer& s : servers) Require(center->InsertGameServer(&s), "server refused");
    for (const tagGameServer& s : servers) keys.push_back({s.KindID, s.ServerID});
    Shuffle(keys);
    Shuffle(servers);
  }
  CenterPtr center;
  std::vector<tagGameServer> servers;  // shuffled
  std::vector<ServerKey> keys;         // the servers' keys, shuffled on their own
};

std::vector<tagGameServer> NominalServers(uint32_t count) {
  dbtest::CatalogueSizes sizes;
  sizes.servers = count;
  return dbtest::LargeCatalogue(sizes).Servers();
}

CatalogueCenter& Nominal(Source source = Source::kCore) {
  static CatalogueCenter core(NominalServers(5000), Source::kCore);
  static CatalogueCenter library(NominalServers(5000), Source::kLibrary);
  return source == Source::kCore ? core : library;
}

// The nominal center's servers and kinds in a peer map, pointing at the center's items.
template <class Map>
struct PeerMaps {
  // The peer's entries are made before the nominal center exists, in the center's walk
  // order (the servers' registration order), so that their memory lies together as in a
  // host that builds its map at start, whatever the center's own memory leaves behind;
  // then they get the center's items.
  explicit PeerMaps(Source source) {
    for (const tagGameServer& s : NominalServers(5000)) {
      servers.emplace(ServerKey{s.KindID, s.ServerID}.Composite(), nullptr);
    }
    for (uint16_t k = 1; k <= 1000; ++k) kinds.emplace(k, nullptr);
    IServerListCenter& center = *Nominal(source).center;
    EnumPosition cursor = nullptr;
    do {
      const tagGameServerItem* item = center.EnumGameServer(cursor);
      if (item == nullptr) break;
      servers.at(ServerKey{item->GameServer.KindID, item->GameServer.ServerID}.Composite()) = item;
    } while (cursor != nullptr);
    cursor = nullptr;
    do {
      const tagGameKindItem* item = center.EnumGameKind(cursor);
      if (item == nullptr) break;
      kinds.at(item->GameKind.KindID) = item;
    } while (cursor != nullptr);
    Require(servers.size() == center.GetGameServerCount(), "peer map incomplete");
    for (const auto& entry : servers) Require(entry.second != nullptr, "peer map incomplete");
  }
  typename Map::template Of<const tagGameServerItem*> servers;
  typename Map::template Of<const tagGameKindItem*> kinds;
};

struct StdMap {
  template <class T>
  using Of = std::unordered_map<uint32_t, T>;
};
struct AbslMap {
  template <class T>
  using Of = absl::flat_hash_map<uint32_t, T>;
};
using StdChurned = StdMap::Of<const tagGameServerItem*>;
using AbslChurned = AbslMap::Of<const tagGameServerItem*>;

// The peers of the core's center, or of the library's.
template <class Map>
PeerMaps<Map>& Peer(Source source = Source::kCore) {
  static PeerMaps<Map> core(Source::kCore);
  static PeerMaps<Map> library(Source::kLibrary);
  return source == Source::kCore ? core : library;
}

// Keys that the nominal center does not list: the same kinds, ServerIDs past the last.
const std::vector<ServerKey>& MissKeys() {
  static const std::vector<ServerKey> keys = [] {
    std::vector<ServerKey> misses = Nominal().keys;
    for (ServerKey& key : misses) key.serverId = static_cast<uint16_t>(key.serverId + 100);
    return misses;
  }();
  return keys;
}

const std::vector<uint16_t>& KindKeys() {
  static const std::vector<uint16_t> keys = [] {
    std::vector<uint16_t> kinds;
    for (uint16_t k = 1; k <= 1000; ++k) kinds.push_back(k);
    Shuffle(kinds);
    return kinds;
  }();
  return keys;
}

// ---- searches ----

void SearchServerOurs(benchmark::State& state, const std::vector<ServerKey>* keys, Source source) {
  IServerListCenter& center = *Nominal(source).center;
  size_t i = 0;
  for (auto _ : state) {
    const ServerKey key = (*keys)[i];
    benchmark::DoNotOptimize(center.SearchGameServer(key.kindId, key.serverId));
    if (++i == keys->size()) i = 0;
  }
}

template <class Map>
void SearchServerPeer(benchmark::State& state, const std::vector<ServerKey>* keys, Source source) {
  const auto& servers = Peer<Map>(source).servers;
  size_t i = 0;
  for (auto _ : state) {
    auto found = servers.find((*keys)[i].Composite());
    benchmark::DoNotOptimize(found == servers.end() ? nullptr : found->second);
    if (++i == keys->size()) i = 0;
  }
}

// The same lookups in the center's own lists, called directly instead of through the
// interface: what the virtual call of every operation costs.
void FindServerDirect(benchmark::State& state, const std::vector<ServerKey>* keys) {
  const auto& servers =
      CenterPeer::GameServers(static_cast<const CServerListCenter&>(*Nominal().center));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(servers.Find((*keys)[i].Composite()));
    if (++i == keys->size()) i = 0;
  }
}

void FindKindDirect(benchmark::State& state) {
  const auto& kinds =
      CenterPeer::GameKinds(static_cast<const CServerListCenter&>(*Nominal().center));
  const std::vector<uint16_t>& keys = KindKeys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kinds.Find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

void SearchKindOurs(benchmark::State& state, Source source) {
  IServerListCenter& center = *Nominal(source).center;
  const std::vector<uint16_t>& keys = KindKeys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(center.SearchGameKind(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

template <class Map>
void SearchKindPeer(benchmark::State& state, Source source) {
  const auto& kinds = Peer<Map>(source).kinds;
  const std::vector<uint16_t>& keys = KindKeys();
  size_t i = 0;
  for (auto _ : state) {
    auto found = kinds.find(keys[i]);
    benchmark::DoNotOptimize(found == kinds.end() ? nullptr : found->second);
    if (++i == keys.size()) i = 0;
  }
}

// ---- walks: one iteration visits every server and reads its count ----

// The sum of every server's OnlineCount, walking the center's server list.
uint32_t WalkCenter(IServerListCenter& center) {
  uint32_t total = 0;
  EnumPosition cursor = nullptr;
  do {
    const tagGameServerItem* item = center.EnumGameServer(cursor);
    if (item == nullptr) break;
    total += item->GameServer.OnlineCount;
  } while (cursor != nullptr);
  return total;
}

void WalkOurs(benchmark::State& state, Source source) {
  IServerListCenter& center = *Nominal(source).center;
  for (auto _ : state) benchmark::DoNotOptimize(WalkCenter(center));
}

template <class Map>
void WalkPeer(benchmark::State& state, Source source) {
  const auto& servers = Peer<Map>(source).servers;
  for (auto _ : state) {
    uint32_t total = 0;
    for (const auto& entry : servers) total += entry.second->GameServer.OnlineCount;
    benchmark::DoNotOptimize(total);
  }
}

// ---- walks after servers have come and gone ----

// The nominal servers, then rounds in which a tenth of them, picked at random, leave and
// come back in another order: what a platform's server list looks like after a while.
// The peer maps go through the same erases and inserts, pointing at the same items.
struct ChurnedCenter {
  explicit ChurnedCenter(Source source) : fixture(NominalServers(5000), source) {
    IServerListCenter& center = *fixture.center;
    auto list = [&](const tagGameServer& s) {
      const uint32_t key = ServerKey{s.KindID, s.ServerID}.Composite();
      const tagGameServerItem* item = center.SearchGameServer(s.KindID, s.ServerID);
      peer.emplace(key, item);
      abslPeer.emplace(key, item);
    };
    for (const tagGameServer& s : fixture.servers) list(s);
    std::mt19937 random(20240602);
    std::vector<tagGameServer> leaving;
    for (int round = 0; round < 50; ++round) {
      leaving.clear();
      for (const tagGameServer& s : fixture.servers) {
        if (random() % 10 == 0) leaving.push_back(s);
      }
      for (const tagGameServer& s : leaving) {
        Require(center.DeleteGameServer(s.KindID, s.ServerID), "server not listed");
        peer.erase(ServerKey{s.KindID, s.ServerID}.Composite());
        abslPeer.erase(ServerKey{s.KindID, s.ServerID}.Composite());
      }
      std::shuffle(leaving.begin(), leaving.end(), random);
      for (const tagGameServer& s : leaving) {
        Require(center.InsertGameServer(&s), "server refused");
        list(s);
      }
    }
    Require(peer.size() == center.GetGameServerCount() &&
                abslPeer.size() == center.GetGameServerCount(),
            "peer map incomplete");
  }
  CatalogueCenter fixture;
  StdChurned peer;
  AbslChurned abslPeer;
};

ChurnedCenter& Churned(Source source) {
  static ChurnedCenter core(Source::kCore);
  static ChurnedCenter library(Source::kLibrary);
  return source == Source::kCore ? core : library;
}

void WalkChurnedOurs(benchmark::State& state, Source source) {
  IServerListCenter& center = *Churned(source).fixture.center;
  for (auto _ : state) benchmark::DoNotOptimize(WalkCenter(center));
}

template <class Map>
void WalkChurnedPeer(benchmark::State& state, Map ChurnedCenter::*peer, Source source) {
  const Map& servers = Churned(source).*peer;
  for (auto _ : state) {
    uint32_t total = 0;
    for (const auto& entry : servers) total += entry.second->GameServer.OnlineCount;
    benchmark::DoNotOptimize(total);
  }
}

// ---- online updates and churn at two catalogue sizes ----

CatalogueCenter& WithServers(uint32_t count, Source source = Source::kCore) {
  static CatalogueCenter few(NominalServers(50), Source::kCore);
  static CatalogueCenter many(NominalServers(50000), Source::kCore);
  static CatalogueCenter libraryFew(NominalServers(50), Source::kLibrary);
  static CatalogueCenter libraryMany(NominalServers(50000), Source::kLibrary);
  if (source == Source::kLibrary) return count == 50 ? libraryFew : libraryMany;
  return count == 50 ? few : many;
}

void UpdateOnline(benchmark::State& state, uint32_t servers, Source source) {
  CatalogueCenter& fixture = WithServers(servers, source);
  IServerListCenter& center = *fixture.center;
  size_t i = 0;
  uint32_t online = 0;
  for (auto _ : state) {
    const ServerKey key = fixture.keys[i];
    benchmark::DoNotOptimize(center.UpdateServerOnline(key.kindId, key.serverId, ++online));
    if (++i == fixture.keys.size()) i = 0;
  }
}

// The same reports to a peer map holding its own copies of the servers: what the memory
// of a larger catalogue costs any map, beside UpdateServerOnline's own cost.
template <class Map>
void UpdateOnlinePeer(benchmark::State& state, uint32_t servers) {
  static typename Map::template Of<tagGameServerItem> maps[2];
  CatalogueCenter& fixture = WithServers(servers);
  auto& map = maps[servers == 50 ? 0 : 1];
  if (map.empty()) {
    for (const tagGameServer& s : fixture.servers) {
      tagGameServerItem item{};
      item.GameServer = s;
      map.emplace(ServerKey{s.KindID, s.ServerID}.Composite(), item);
    }
  }
  size_t i = 0;
  uint32_t online = 0;
  for (auto _ : state) {
    auto found = map.find(fixture.keys[i].Composite());
    if (found != map.end()) {
      found->second.UpdateTime = static_cast<uint32_t>(std::time(nullptr));
      found->second.GameServer.OnlineCount = ++online;
    }
    benchmark::DoNotOptimize(found);
    if (++i == fixture.keys.size()) i = 0;
  }
}

// The same unregistering and registering with a peer map holding its own copies: how
// much any map's insert + delete grows with the catalogue on this machine.
template <class Map>
void ChurnPeer(benchmark::State& state, uint32_t servers) {
  CatalogueCenter& fixture = WithServers(servers);
  typename Map::template Of<tagGameServerItem> map;
  for (const tagGameServer& s : fixture.servers) {
    tagGameServerItem item{};
    item.GameServer = s;
    map.emplace(ServerKey{s.KindID, s.ServerID}.Composite(), item);
  }
  size_t i = 0;
  for (auto _ : state) {
    const tagGameServer& server = fixture.servers[i];
    const uint32_t key = ServerKey{server.KindID, server.ServerID}.Composite();
    map.erase(key);
    tagGameServerItem item{};
    item.UpdateTime = static_cast<uint32_t>(std::time(nullptr));
    item.GameServer = server;
    benchmark::DoNotOptimize(map.emplace(key, item));
    if (++i == fixture.servers.size()) i = 0;
  }
}

// Unregisters a server and registers it again, the servers in turn.
void Churn(benchmark::State& state, uint32_t servers, Source source) {
  CatalogueCenter& fixture = WithServers(servers, source);
  IServerListCenter& center = *fixture.center;
  size_t i = 0;
  bool listed = true;
  alloc_control::Counter allocations;
  for (auto _ : state) {
    const tagGameServer& server = fixture.servers[i];
    listed = center.DeleteGameServer(server.KindID, server.ServerID) && listed;
    listed = center.InsertGameServer(&server) && listed;
    if (++i == fixture.servers.size()) i = 0;
  }
  if (!listed) state.SkipWithError("a delete or an insert was refused");
  state.counters[kAllocationsCounter] = benchmark::Counter(
      static_cast<double>(allocations.Allocations()), benchmark::Counter::kAvgIterations);
}

// ---- placement of a registered server into regions ----

constexpr uint16_t kPlacedKind = 1;
constexpr uint32_t kRegions = 500;
constexpr uint32_t kOfferingRegions = 20;
constexpr uint16_t kPlacedServers = 1000;

// 500 regions each listing kindsPerRegion kinds; 20 of them list kPlacedKind among them.
struct RegionCenter {
  explicit RegionCenter(uint32_t kindsPerRegion) {
    const tagGameKind placed = Kind(kPlacedKind);
    Require(center->InsertGameKind(&placed), "kind refused");
    for (uint32_t r = 0; r < kRegions; ++r) {
      const tagRegion region = records::Region(static_cast<uint16_t>(r + 1));
      Require(center->InsertRegion(&region), "region refused");
      const bool offers = r % (kRegions / kOfferingRegions) == 0;
      for (uint32_t i = 0; i < kindsPerRegion; ++i) {
        // Distinct kinds 2..3000 per region, a different run for every region.
        uint16_t kindId = static_cast<uint16_t>((r * 7 + i * 3) % 2999 + 2);
        if (offers && i == 0) kindId = kPlacedKind;
        const tagRegionGameKind link = records::RegionKind(region.RegionID, Kind(kindId));
        Require(center->InsertRegionGameKind(&link), "region kind refused");
      }
    }
    // One pass first, so that every timed insert meets regions that list the server
    // already, whichever layout: the steady state of a platform whose servers come and go.
    for (uint16_t s = 1; s <= kPlacedServers; ++s) {
      const tagGameServer server = Server(kPlacedKind, s, s);
      Require(center->InsertGameServer(&server), "server refused");
      Require(center->DeleteGameServer(kPlacedKind, s), "server not listed");
    }
    uint32_t copies = 0;
    EnumPosition cursor = nullptr;
    do {
      CRegionInfo* region = center->EnumRegion(cursor);
      copies += region->GetGameServerCount();
    } while (cursor != nullptr);
    Require(copies == kOfferingRegions * kPlacedServers, "placement missed regions");
  }
  CenterPtr center = NewCenter();
};

void Placement(benchmark::State& state, uint32_t kindsPerRegion) {
  static RegionCenter wide(1000);
  static RegionCenter narrow(10);
  IServerListCenter& center = *(kindsPerRegion == 1000 ? wide : narrow).center;
  uint16_t s = 1;
  bool listed = true;
  for (auto _ : state) {
    const tagGameServer server = Server(kPlacedKind, s, s);
    listed = center.InsertGameServer(&server) && listed;
    listed = center.DeleteGameServer(kPlacedKind, s) && listed;
    if (++s > kPlacedServers) s = 1;
  }
  if (!listed) state.SkipWithError("an insert or a delete was refused");
}

// ---- game servers chosen to flood the server list, against ordinary ones ----

constexpr uint32_t kFloodServers = 12000;

std::vector<tagGameServer> MakeFloodServers(bool flooding) {
  std::vector<tagGameServer> servers;
  for (uint32_t key :
       flooding ? flood::FloodKeys(4999, 3, kFloodServers) : flood::OrdinaryKeys(kFloodServers)) {
    servers.push_back(
        Server(static_cast<uint16_t>(key & 0xFFFF), static_cast<uint16_t>(key >> 16)));
  }
  Shuffle(servers);
  return servers;
}

// The servers whose keys flood the center's server list (all in one of its 4,999 buckets,
// see support/FloodKeys.h), or as many ordinary ones; shuffled.
const std::vector<tagGameServer>& FloodServers(bool flooding) {
  static const std::vector<tagGameServer> servers[2] = {MakeFloodServers(false),
                                                        MakeFloodServers(true)};
  return servers[flooding ? 1 : 0];
}

// One iteration: every server registered into a new center, timed per server.
void RegisterFlood(benchmark::State& state, bool flooding) {
  const std::vector<tagGameServer>& servers = FloodServers(flooding);
  bool listed = true;
  for (auto _ : state) {
    CenterPtr center = NewCenter();
    const auto start = std::chrono::steady_clock::now();
    for (const tagGameServer& server : servers)
      listed = center->InsertGameServer(&server) && listed;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / servers.size());
  }
  if (!listed) state.SkipWithError("a server was refused");
}

// SearchGameServer of each of them in turn, in a center that holds them all.
void SearchFlood(benchmark::State& state, bool flooding) {
  static CenterPtr centers[2];
  const std::vector<tagGameServer>& servers = FloodServers(flooding);
  CenterPtr& center = centers[flooding ? 1 : 0];
  if (!center) {
    center = NewCenter();
    for (const tagGameServer& s : servers) Require(center->InsertGameServer(&s), "server refused");
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(center->SearchGameServer(servers[i].KindID, servers[i].ServerID));
    if (++i == servers.size()) i = 0;
  }
}

template <class Function, class... Args>
void Register(const std::string& name, Function function, Args... args) {
  benchmark::RegisterBenchmark(name.c_str(), function, args...);
}

}  // namespace

void RegisterCenterCases() {
  const Source core = Source::kCore, library = Source::kLibrary;
  // The peer maps first, into a heap that nothing has used yet (see PeerMaps).
  Peer<StdMap>(core);
  Peer<AbslMap>(core);
  Peer<AbslMap>(library);
  Register("SearchGameServer/hit", SearchServerOurs, &Nominal().keys, core);
  Register("unordered_map/server/hit", SearchServerPeer<StdMap>, &Nominal().keys, core);
  Register("flat_hash_map/server/hit", SearchServerPeer<AbslMap>, &Nominal().keys, core);
  Register("SearchGameServer/miss", SearchServerOurs, &MissKeys(), core);
  Register("unordered_map/server/miss", SearchServerPeer<StdMap>, &MissKeys(), core);
  Register("flat_hash_map/server/miss", SearchServerPeer<AbslMap>, &MissKeys(), core);
  Register("SearchGameKind", SearchKindOurs, core);
  Register("direct/server/hit", FindServerDirect, &Nominal().keys);
  Register("direct/server/miss", FindServerDirect, &MissKeys());
  Register("direct/kind", FindKindDirect);
  Register("unordered_map/kind", SearchKindPeer<StdMap>, core);
  Register("flat_hash_map/kind", SearchKindPeer<AbslMap>, core);
  Register("EnumGameServer/walk", WalkOurs, core);
  Register("EnumGameServer/churned", WalkChurnedOurs, core);
  Register("unordered_map/churned", WalkChurnedPeer<StdChurned>, &ChurnedCenter::peer, core);
  Register("flat_hash_map/churned", WalkChurnedPeer<AbslChurned>, &ChurnedCenter::abslPeer, core);
  Register("unordered_map/walk", WalkPeer<StdMap>, core);
  Register("flat_hash_map/walk", WalkPeer<AbslMap>, core);
  Register("UpdateServerOnline/50000", UpdateOnline, 50000u, core);
  Register("UpdateServerOnline/50", UpdateOnline, 50u, core);
  Register("unordered_map/update/50000", UpdateOnlinePeer<StdMap>, 50000u);
  Register("unordered_map/update/50", UpdateOnlinePeer<StdMap>, 50u);
  Register("flat_hash_map/update/50000", UpdateOnlinePeer<AbslMap>, 50000u);
  Register("flat_hash_map/update/50", UpdateOnlinePeer<AbslMap>, 50u);
  Register("Churn/50000", Churn, 50000u, core);
  Register("Churn/50", Churn, 50u, core);
  Register("unordered_map/churn/50000", ChurnPeer<StdMap>, 50000u);
  Register("unordered_map/churn/50", ChurnPeer<StdMap>, 50u);
  Register("flat_hash_map/churn/50000", ChurnPeer<AbslMap>, 50000u);
  Register("flat_hash_map/churn/50", ChurnPeer<AbslMap>, 50u);
  // The same through the shared library, beside peers pointing at its own items.
  Register("library/SearchGameServer/hit", SearchServerOurs, &Nominal().keys, library);
  Register("library/flat_hash_map/server/hit", SearchServerPeer<AbslMap>, &Nominal().keys, library);
  Register("library/SearchGameServer/miss", SearchServerOurs, &MissKeys(), library);
  Register("library/flat_hash_map/server/miss", SearchServerPeer<AbslMap>, &MissKeys(), library);
  Register("library/SearchGameKind", SearchKindOurs, library);
  Register("library/flat_hash_map/kind", SearchKindPeer<AbslMap>, library);
  Register("library/EnumGameServer/walk", WalkOurs, library);
  Register("library/flat_hash_map/walk", WalkPeer<AbslMap>, library);
  Register("library/EnumGameServer/churned", WalkChurnedOurs, library);
  Register("library/flat_hash_map/churned", WalkChurnedPeer<AbslChurned>, &ChurnedCenter::abslPeer,
           library);
  Register("library/UpdateServerOnline/50000", UpdateOnline, 50000u, library);
  Register("library/UpdateServerOnline/50", UpdateOnline, 50u, library);
  Register("library/Churn/50000", Churn, 50000u, library);
  Register("library/Churn/50", Churn, 50u, library);
  Register("Placement/1000kinds", Placement, 1000u);
  Register("Placement/10kinds", Placement, 10u);
  for (bool flooding : {true, false}) {
    const std::string which = flooding ? "flooding" : "ordinary";
    benchmark::RegisterBenchmark(("FloodRegister/" + which).c_str(), RegisterFlood, flooding)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kNanosecond);
    Register("FloodSearch/" + which, SearchFlood, flooding);
  }

  const char* um = "std::unordered_map::find";
  const char* fm = "absl::flat_hash_map::find";
  const char* lib = ", through the shared library";
  const char* fromCore = "the same in the static core";
  struct Search {
    std::string title, ours, std, absl;
  };
  for (const Search& row :
       std::vector<Search>{{"SearchGameServer hit, 5,000 servers", "SearchGameServer/hit",
                            "unordered_map/server/hit", "flat_hash_map/server/hit"},
                           {"SearchGameServer miss, 5,000 servers", "SearchGameServer/miss",
                            "unordered_map/server/miss", "flat_hash_map/server/miss"},
                           {"SearchGameKind, 1,000 kinds", "SearchGameKind", "unordered_map/kind",
                            "flat_hash_map/kind"}}) {
    AddComparison({row.title, row.ours, row.std, um, 1.0});
    AddComparison({row.title, row.ours, row.absl, fm, 1.0});
    AddComparison({row.title + lib, "library/" + row.ours, "library/" + row.absl, fm, 1.0});
    AddComparison({row.title + lib, "library/" + row.ours, row.ours, fromCore});
  }
  // No target: the part of the rows above that is the interface's virtual call.
  AddComparison({"the center's server list lookup, hit, without the interface", "direct/server/hit",
                 "flat_hash_map/server/hit", fm});
  AddComparison({"the center's server list lookup, miss, without the interface",
                 "direct/server/miss", "flat_hash_map/server/miss", fm});
  AddComparison({"the center's kind list lookup, without the interface", "direct/kind",
                 "flat_hash_map/kind", fm});
  const char* fi = "absl::flat_hash_map iteration";
  const char* walk = "EnumGameServer walk, 5,000 servers";
  AddComparison(
      {walk, "EnumGameServer/walk", "unordered_map/walk", "std::unordered_map iteration", 1.5});
  AddComparison({walk, "EnumGameServer/walk", "flat_hash_map/walk", fi, 1.0});
  AddComparison({walk + std::string(lib), "library/EnumGameServer/walk",
                 "library/flat_hash_map/walk", fi, 1.0});
  AddComparison(
      {walk + std::string(lib), "library/EnumGameServer/walk", "EnumGameServer/walk", fromCore});
  const char* churned = "EnumGameServer walk after churn, 5,000 servers";
  const char* fiChurned = "absl::flat_hash_map iteration, same churn";
  AddComparison({churned, "EnumGameServer/churned", "unordered_map/churned",
                 "std::unordered_map iteration, same churn", 1.0});
  AddComparison({churned, "EnumGameServer/churned", "flat_hash_map/churned", fiChurned, 1.0});
  AddComparison({churned + std::string(lib), "library/EnumGameServer/churned",
                 "library/flat_hash_map/churned", fiChurned, 1.0});
  AddComparison({churned + std::string(lib), "library/EnumGameServer/churned",
                 "EnumGameServer/churned", fromCore});
  // Growth from 50 to 50,000 servers: ours must grow no more than absl::flat_hash_map
  // doing the same in the same run (the target column shows that map's growth).
  const char* same50 = "the same at 50 servers";
  for (const char* prefix : {"", "library/"}) {
    const std::string where = *prefix == '\0' ? "" : lib;
    AddComparison({"UpdateServerOnline, 50,000 servers" + where,
                   prefix + std::string("UpdateServerOnline/50000"),
                   prefix + std::string("UpdateServerOnline/50"), same50, 0, false,
                   "flat_hash_map/update/50000", "flat_hash_map/update/50"});
    AddComparison({"InsertGameServer + DeleteGameServer, 50,000 servers" + where,
                   prefix + std::string("Churn/50000"), prefix + std::string("Churn/50"), same50, 0,
                   true, "flat_hash_map/churn/50000", "flat_hash_map/churn/50"});
  }
  AddComparison({"absl::flat_hash_map find + update, 50,000 servers", "flat_hash_map/update/50000",
                 "flat_hash_map/update/50", same50});
  AddComparison({"std::unordered_map find + update, 50,000 servers", "unordered_map/update/50000",
                 "unordered_map/update/50", same50});
  AddComparison({"absl::flat_hash_map erase + insert, 50,000 servers", "flat_hash_map/churn/50000",
                 "flat_hash_map/churn/50", same50});
  AddComparison({"std::unordered_map erase + insert, 50,000 servers", "unordered_map/churn/50000",
                 "unordered_map/churn/50", same50});
  AddComparison({"InsertGameServer, 500 regions of 1,000 kinds, 20 offer it", "Placement/1000kinds",
                 "Placement/10kinds", "500 regions of 10 kinds, 20 offer it", 1.5});
  // Keys from the network must not be able to make the server list slow.
  const char* ordinary = "the same with 12,000 ordinary ones";
  AddComparison({"InsertGameServer into a new center, 12,000 servers chosen to flood its list",
                 "FloodRegister/flooding", "FloodRegister/ordinary", ordinary, 2.0});
  AddComparison({"SearchGameServer, 12,000 servers chosen to flood the list",
                 "FloodSearch/flooding", "FloodSearch/ordinary", ordinary, 2.0});
}

}  // namespace bench
