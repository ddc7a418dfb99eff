// catalogue_soak: a long run of a host's server traffic against the shipped library.
//
// The program loads the list center as a host does, registers a catalogue of kinds and
// regions, and then runs register / online-update / remove operations drawn at random
// over a fixed set of server slots, keeping its own account of what must be listed.
// It reports the resident memory and the allocations made after a warm-up and at the
// end, the operations per second, and checks every total at the end: the server count,
// every kind's OnlineCount, every server's count, every region's servers and the trace
// lines. The exit status is 0 only when every check held.
//
// usage: catalogue_soak [operations [servers]]   (defaults: 10,000,000 over 50,000)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "IServerListCenter.h"
#include "support/AllocationControl.h"
#include "support/ComponentLibrary.h"
#include "support/ProcessMemory.h"
#include "support/SplitMix.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint16_t kKinds = 100;
constexpr uint16_t kRegions = 10;

using process_memory::ResidentBytes;

// Region r offers kind k when k is r modulo 10 or k and r agree modulo 3, so every kind
// is offered by three to five of the ten regions.
bool Offers(uint16_t region, uint16_t kind) {
  return kind % kRegions == region || kind % 3 == region % 3;
}

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const uint64_t operations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  const uint32_t servers =
      argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 50000;
  const uint32_t perKind = (servers + kKinds - 1) / kKinds;
  const uint64_t warmUp = operations / 10;

  ComponentLibrary library(SLC_LIBRARY_PATH, SERVERLISTCENTER_FACTORY_NAME);
  if (!library.Loaded() || library.Factory() == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", SLC_LIBRARY_PATH);
    return 2;
  }
  auto* center = static_cast<IServerListCenter*>(
      library.Factory()(IID_IServerListCenter, VER_IServerListCenter));
  if (center == nullptr) return 2;
  TraceRecorder sink(VER_ITraceSink, TraceRecorder::Lines::kCounted);
  center->SetTraceSink(&sink);

  for (uint16_t k = 0; k < kKinds; ++k) {
    tagGameKind kind{};
    kind.KindID = k;
    center->InsertGameKind(&kind);
  }
  for (uint16_t r = 0; r < kRegions; ++r) {
    tagRegion region{};
    region.RegionID = r;
    center->InsertRegion(&region);
    for (uint16_t k = 0; k < kKinds; ++k) {
      if (!Offers(r, k)) continue;
      tagRegionGameKind link{};
      link.RegionID = r;
      link.GameKind.KindID = k;
      center->InsertRegionGameKind(&link);
    }
  }

  // The soak's own account, sized before the run so that the run allocates nothing here.
  std::vector<bool> listed(servers, false);
  std::vector<uint32_t> online(servers, 0);
  std::vector<uint32_t> kindTotal(kKinds, 0);
  std::vector<std::vector<bool>> inRegion(kRegions, std::vector<bool>(servers, false));
  std::vector<uint32_t> regionServers(kRegions, 0);
  uint64_t registrations = 0, updates = 0, removals = 0, refused = 0, listedCount = 0;

  uint64_t rng = 20240611;
  uint64_t residentAfterWarmUp = 0, allocationsAfterWarmUp = 0;
  auto start = std::chrono::steady_clock::now();
  auto measuredStart = start;
  std::printf("%llu operations over %u servers (%u kinds, %u regions)\n",
              static_cast<unsigned long long>(operations), servers, kKinds, kRegions);
  for (uint64_t op = 0; op < operations; ++op) {
    if (op == warmUp) {
      residentAfterWarmUp = ResidentBytes();
      allocationsAfterWarmUp = alloc_control::AllocationCount();
      measuredStart = std::chrono::steady_clock::now();
      std::printf("after warm-up (%llu operations): resident %.2f MiB, %llu servers listed\n",
                  static_cast<unsigned long long>(op), MiB(residentAfterWarmUp),
                  static_cast<unsigned long long>(listedCount));
    }
    const uint64_t draw = SplitMix(rng);
    const uint32_t slot = static_cast<uint32_t>(draw % servers);
    const uint16_t kind = static_cast<uint16_t>(slot / perKind);
    const uint16_t serverId = static_cast<uint16_t>(slot % perKind);
    // Mostly small counts, now and then one near the top of the range so totals wrap.
    const uint32_t count = (draw >> 40) % 64 == 0 ? 0xFFFFFF00u + static_cast<uint32_t>(draw >> 56)
                                                  : static_cast<uint32_t>((draw >> 32) % 1000);
    if (!listed[slot]) {
      tagGameServer server{};
      server.KindID = kind;
      server.ServerID = serverId;
      server.StationID = serverId % 8;
      server.OnlineCount = count;
      std::snprintf(server.ServerName, sizeof server.ServerName, "Server-%u-%u", kind, serverId);
      if (!center->InsertGameServer(&server)) {
        ++refused;
        continue;
      }
      listed[slot] = true;
      online[slot] = count;
      kindTotal[kind] += count;
      ++listedCount;
      ++registrations;
      for (uint16_t r = 0; r < kRegions; ++r) {
        if (Offers(r, kind) && !inRegion[r][slot]) {
          inRegion[r][slot] = true;
          ++regionServers[r];
        }
      }
    } else if ((draw >> 20) % 4 != 0) {
      if (!center->UpdateServerOnline(kind, serverId, count)) ++refused;
      kindTotal[kind] += count - online[slot];
      online[slot] = count;
      ++updates;
    } else {
      if (!center->DeleteGameServer(kind, serverId)) ++refused;
      kindTotal[kind] -= online[slot];
      listed[slot] = false;
      --listedCount;
      ++removals;
    }
    if ((op + 1) % 1000000 == 0) {
      std::printf("  %llu operations: resident %.2f MiB, %llu servers listed\n",
                  static_cast<unsigned long long>(op + 1), MiB(ResidentBytes()),
                  static_cast<unsigned long long>(listedCount));
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const uint64_t residentAtEnd = ResidentBytes();
  const uint64_t allocationsAtEnd = alloc_control::AllocationCount();
  const double seconds = std::chrono::duration<double>(end - start).count();
  const double measured = std::chrono::duration<double>(end - measuredStart).count();

  // Every total, checked against the soak's own account.
  uint64_t wrong = refused;
  if (center->GetGameServerCount() != listedCount) ++wrong;
  for (uint16_t k = 0; k < kKinds; ++k) {
    const tagGameKindItem* item = center->SearchGameKind(k);
    if (item == nullptr || item->GameKind.OnlineCount != kindTotal[k]) ++wrong;
  }
  EnumPosition cursor = nullptr;
  uint64_t walked = 0;
  for (uint64_t i = 0; i < listedCount; ++i) {
    const tagGameServerItem* item = center->EnumGameServer(cursor);
    if (item == nullptr) break;
    const uint32_t slot = item->GameServer.KindID * perKind + item->GameServer.ServerID;
    if (slot >= servers || !listed[slot] || item->GameServer.OnlineCount != online[slot]) ++wrong;
    ++walked;
  }
  if (walked != listedCount || cursor != nullptr) ++wrong;
  cursor = nullptr;
  for (uint32_t i = 0; i < center->GetRegionCount(); ++i) {
    CRegionInfo* region = center->EnumRegion(cursor);
    const uint16_t r = region->GetRegionInfo()->RegionID;
    if (r >= kRegions || region->GetGameServerCount() != regionServers[r]) ++wrong;
  }
  if (sink.received != registrations) ++wrong;

  std::printf(
      "at the end: resident %.2f MiB (%+.2f MiB since the warm-up), %llu allocations "
      "since the warm-up\n",
      MiB(residentAtEnd), MiB(residentAtEnd) - MiB(residentAfterWarmUp),
      static_cast<unsigned long long>(allocationsAtEnd - allocationsAfterWarmUp));
  std::printf(
      "%llu registrations, %llu online updates, %llu removals in %.2f s: %.0f operations "
      "per second (%.0f after the warm-up)\n",
      static_cast<unsigned long long>(registrations), static_cast<unsigned long long>(updates),
      static_cast<unsigned long long>(removals), seconds, static_cast<double>(operations) / seconds,
      static_cast<double>(operations - warmUp) / measured);
  std::printf(
      "checked: %llu servers listed, %u kind totals, %llu server counts, %u regions' "
      "servers, %llu trace lines: %s\n",
      static_cast<unsigned long long>(listedCount), kKinds, static_cast<unsigned long long>(walked),
      kRegions, static_cast<unsigned long long>(sink.received),
      wrong == 0 ? "every total right" : "WRONG");
  center->Release();
  return wrong == 0 ? 0 : 1;
}
