// Every allocation of every operation that can allocate, failed in turn (the 1st, the
// 2nd, ... until the operation completes without a failure), from a populated center
// held beside the reference model. After each attempt: the documented result (false
// from a guarded insert), the whole state equal to the model's (so nothing lost,
// nothing both listed and spare), then a random sequence against the model to show the
// center fully usable, and after its destruction not one allocation left. Removals
// (deletes, clears, resets) are swept too, and must show no allocation point at all.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "reliability/ModelHarness.h"
#include "support/AllocationControl.h"
#include "support/Records.h"

namespace {

using reliability::ModelHarness;
using namespace records;

// One attempt: a prepared center and model, the walk orders read before the operation,
// and what the component answered.
struct Attempt {
  int64_t liveBefore = 0;  // allocations live before the attempt was prepared
  std::unique_ptr<ModelHarness> harness;
  model::ResetWalk resetWalk;
  std::vector<uint32_t> serverWalk;
  model::RegionWalk regionWalk;  // of region 1
  bool answer = false;
  bool threw = false;     // std::bad_alloc reached the caller
  uint64_t failedAt = 0;  // which allocation of the operation failed; 0: none
};

struct Case {
  const char* name;
  bool (*prepare)(ModelHarness&);
  // The operation, on the component alone, as the host calls it.
  std::function<bool(Attempt&)> run;
  // Applies the documented outcome to the model; failed tells whether an allocation of
  // the operation failed.
  std::function<void(Attempt&, bool failed)> expect;
  bool allocates;  // false: the operation must reach no allocation point
};

// A populated catalogue: two regions with kinds, three servers placed in them, a trace
// sink whose lines the host keeps (so the registration line allocates in the host), and
// every store empty, so that a removal gives back into slots that no removal made.
bool Populated(ModelHarness& h) {
  const tagGameType types[] = {Type(0), Type(1)};
  const tagGameKind kinds[] = {Kind(0, 1, 5), Kind(1), Kind(2)};
  const tagGameStation stations[] = {Station(0, 0), Station(1, 1)};
  const tagUserBuyRoom rooms[] = {Room(0, 0, 1), Room(1, 1)};
  const tagLobbys lobbys[] = {Lobby(0), Lobby(1)};
  const tagRegion regions[] = {Region(1), Region(2)};
  const tagRegionGameKind offers[] = {RegionKind(1, Kind(0)), RegionKind(1, Kind(1)),
                                      RegionKind(2, Kind(1))};
  const tagRegionGameType regionType = RegionType(1, Type(0));
  const tagRegionGameStation regionStation = RegionStation(1, Station(0, 0));
  const tagRegionUserBuyRoom regionRoom = RegionRoom(1, Room(0, 0));
  const tagGameServer servers[] = {Server(1, 0, 7), Server(1, 1, 0xFFFFFFFF), Server(0, 0, 3)};
  bool ok = h.SetTraceSink(ModelHarness::kFirstSink);
  for (const auto& r : types) ok = ok && h.InsertGameType(&r);
  for (const auto& r : kinds) ok = ok && h.InsertGameKind(&r);
  for (const auto& r : stations) ok = ok && h.InsertGameStation(&r);
  for (const auto& r : rooms) ok = ok && h.InsertUserBuyRoom(&r);
  for (const auto& r : lobbys) ok = ok && h.InsertLobbys(&r);
  for (const auto& r : regions) ok = ok && h.InsertRegion(&r);
  for (const auto& r : offers) ok = ok && h.InsertRegionGameKind(&r);
  ok = ok && h.InsertRegionGameType(&regionType) && h.InsertRegionGameStation(&regionStation) &&
       h.InsertRegionUserBuyRoom(&regionRoom);
  for (const auto& r : servers) ok = ok && h.InsertGameServer(&r);
  return ok;
}

bool Fresh(ModelHarness& h) { return h.SetTraceSink(ModelHarness::kFirstSink); }

// The catalogue reset once, so its regions wait in the region store.
bool PopulatedThenReset(ModelHarness& h) { return Populated(h) && h.ResetServerList(); }

// A third region that offers kinds 0 and 1 but holds no servers yet.
bool PopulatedWithAnEmptyRegion(ModelHarness& h) {
  const tagRegion region = Region(3);
  const tagRegionGameKind offers[] = {RegionKind(3, Kind(0)), RegionKind(3, Kind(1))};
  return Populated(h) && h.InsertRegion(&region) && h.InsertRegionGameKind(&offers[0]) &&
         h.InsertRegionGameKind(&offers[1]);
}

// A guarded operation: when an allocation fails it answers false and changes nothing.
std::function<void(Attempt&, bool)> Guarded(std::function<bool(model::Center&)> model) {
  return [model](Attempt& a, bool failed) {
    ModelHarness& h = *a.harness;
    if (failed) {
      h.Expect(!a.answer && !a.threw, "a guarded operation answers false when memory is short");
      return;
    }
    h.Expect(!a.threw && a.answer == model(h.Model()), "the answer differs from the model's");
  };
}

// An operation that cannot fail: it must reach no allocation point, so failed is never
// true, and its answer is the model's.
std::function<void(Attempt&, bool)> CannotFail(std::function<bool(Attempt&)> model) {
  return [model](Attempt& a, bool failed) {
    ModelHarness& h = *a.harness;
    h.Expect(!failed && !a.threw, "a removal reached an allocation point");
    h.Expect(a.answer == model(a), "the answer differs from the model's");
  };
}

// Copies the server into the model's regions that offer its kind, as far as the
// component got: a copy whose allocation failed is dropped by the region without a word.
// Returns the number of copies the component dropped.
int PlaceAsTheComponentDid(ModelHarness& h, const tagGameServer& server) {
  model::Center& m = h.Model();
  const uint32_t key = model::KeyOf(server);
  int dropped = 0;
  for (const auto& entry : m.regions.listed) {
    const model::Region& region = m.regions.items[entry.second];
    if (region.kinds.Find(server.KindID) == nullptr || region.servers.Find(key) != nullptr) {
      continue;
    }
    if (h.ComponentRegion(entry.first)->GameServers().Find(key) == nullptr) {
      ++dropped;
      continue;
    }
    m.PlaceGameServerInRegion(entry.second, server);
  }
  return dropped;
}

// InsertGameServer stops where the allocation failed: before the server is stored
// (false, nothing changed), in the host's registration line (false, the server stays
// listed, no recount and no placement), or in one region's copy (true, that copy alone
// missing).
std::function<void(Attempt&, bool)> ServerInsert(const tagGameServer server) {
  return [server](Attempt& a, bool failed) {
    ModelHarness& h = *a.harness;
    model::Center& m = h.Model();
    if (!failed) {
      h.Expect(!a.threw && a.answer == m.InsertGameServer(&server), "the answers differ");
      return;
    }
    const bool listed = h.Component().SearchGameServer(server.KindID, server.ServerID) != nullptr;
    if (a.threw || (!a.answer && !listed)) {
      h.Expect(!a.threw, "InsertGameServer lets an exception through");
      return;
    }
    h.Expect(m.StoreGameServer(&server), "the model cannot store the server");
    if (!a.answer) return;
    m.TraceRegistration(server);
    m.RecountKindOnline(server.KindID);
    h.Expect(PlaceAsTheComponentDid(h, server) == 1,
             "answered true although no copy was dropped, or more than one");
  };
}

// PlaceServersInRegions first makes its index of the regions by kind (its first three
// allocations: the group starts, the groups, the fill cursors); when that fails it places
// every copy region by region instead, and drops none. Any later failure drops exactly
// the one copy whose allocation failed.
constexpr uint64_t kPlacementIndexAllocations = 3;

void ExpectPlacement(Attempt& a, bool failed) {
  ModelHarness& h = *a.harness;
  int dropped = 0;
  for (uint32_t key : a.serverWalk) {
    const tagGameServer server = h.Model().servers.Find(key)->GameServer;
    dropped += PlaceAsTheComponentDid(h, server);
  }
  const bool copyFailed = failed && a.failedAt > kPlacementIndexAllocations;
  h.Expect(dropped == (copyFailed ? 1 : 0), "not exactly the failed copy is missing");
}

std::unique_ptr<Attempt> Prepare(const Case& c) {
  const int64_t liveBefore = alloc_control::LiveAllocations();
  auto attempt = std::make_unique<Attempt>();
  attempt->liveBefore = liveBefore;
  attempt->harness = std::make_unique<ModelHarness>();
  ModelHarness& h = *attempt->harness;
  EXPECT_TRUE(c.prepare(h)) << h.Failure();
  attempt->resetWalk = h.ResetWalkOfComponent();
  attempt->serverWalk = h.ServerWalkOfComponent();
  if (const slc::RegionInfo* region = h.ComponentRegion(1)) {
    attempt->regionWalk = h.RegionWalkOfComponent(*region);
  }
  h.Begin(c.name);
  return attempt;
}

uint64_t Sweep(const Case& c) {
  std::unique_ptr<Attempt> attempt = Prepare(c);
  const uint64_t points = alloc_control::ForEachAllocationFailure(
      [&] {
        try {
          attempt->answer = c.run(*attempt);
        } catch (const std::bad_alloc&) {
          attempt->threw = true;
        }
      },
      [&](uint64_t failedAt) {
        ModelHarness& h = *attempt->harness;
        attempt->failedAt = failedAt;
        c.expect(*attempt, failedAt != 0);
        const bool asDocumented = h.Finish() && h.CompareAll();
        // Fully usable afterwards: a random sequence, every step against the model.
        reliability::SeededBytes source(failedAt + 1);
        for (int step = 0; asDocumented && step < 300 && h.Step(source); ++step) {
        }
        if (!h.CompareAll()) {
          ADD_FAILURE() << "allocation " << failedAt
                        << (asDocumented ? " failed, later: " : " failed: ") << h.Failure();
          attempt = Prepare(c);
          return;
        }
        // A failure message would itself stay allocated, so the count is taken only when
        // everything held.
        const int64_t liveBefore = attempt->liveBefore;
        attempt.reset();
        EXPECT_EQ(alloc_control::LiveAllocations(), liveBefore)
            << "allocation " << failedAt << " failed: something leaked";
        attempt = Prepare(c);
      });
  attempt.reset();
  return points;
}

size_t IdOfRegion(model::Center& m, uint16_t key) { return m.regions.IdOf(key); }

TEST(AllocationSweep, EveryAllocationOfEveryOperationFailedInTurn) {
  const tagGameType type = Type(3);
  const tagGameKind kind = Kind(3);
  const tagGameStation station = Station(2, 2);
  const tagUserBuyRoom room = Room(2, 2, 1);
  const tagLobbys lobby = Lobby(2);
  const tagRegion region = Region(3);
  const tagRegion reused = Region(1);
  const tagRegionGameType regionType = RegionType(1, Type(3));
  const tagRegionGameKind regionKind = RegionKind(1, Kind(2));
  const tagRegionGameStation regionStation = RegionStation(1, Station(1, 1));
  const tagRegionGameServer regionServer = RegionServer(1, Server(2, 0, 9));
  const tagRegionUserBuyRoom regionRoom = RegionRoom(1, Room(1, 1));
  const tagGameKind directKind = Kind(0);
  const tagGameServer server = Server(1, 2, 11, 4, "Room");
  const tagGameServer placed = Server(0, 2, 6);

  const Case cases[] = {
      {"InsertGameType", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertGameType(&type); },
       Guarded([&](model::Center& m) { return m.InsertGameType(&type); }), true},
      {"InsertGameKind", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertGameKind(&kind); },
       Guarded([&](model::Center& m) { return m.InsertGameKind(&kind); }), true},
      {"InsertGameStation", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertGameStation(&station); },
       Guarded([&](model::Center& m) { return m.InsertGameStation(&station); }), true},
      {"InsertUserBuyRoom", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertUserBuyRoom(&room); },
       Guarded([&](model::Center& m) { return m.InsertUserBuyRoom(&room); }), true},
      {"InsertUserBuyRoom, the first (creates the buckets)", Fresh,
       [&](Attempt& a) { return a.harness->Interface().InsertUserBuyRoom(&room); },
       Guarded([&](model::Center& m) { return m.InsertUserBuyRoom(&room); }), true},
      {"InsertLobbys", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertLobbys(&lobby); },
       Guarded([&](model::Center& m) { return m.InsertLobbys(&lobby); }), true},
      {"InsertGameServer (traced, placed in two regions)", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertGameServer(&server); },
       ServerInsert(server), true},
      {"InsertRegion, a new region", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegion(&region); },
       Guarded([&](model::Center& m) { return m.InsertRegion(&region); }), true},
      {"InsertRegion, reusing a reset region", PopulatedThenReset,
       [&](Attempt& a) { return a.harness->Interface().InsertRegion(&reused); },
       Guarded([&](model::Center& m) { return m.InsertRegion(&reused); }), false},
      {"InsertRegionGameType", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegionGameType(&regionType); },
       Guarded([&](model::Center& m) { return m.InsertRegionGameType(&regionType); }), true},
      {"InsertRegionGameKind", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegionGameKind(&regionKind); },
       Guarded([&](model::Center& m) { return m.InsertRegionGameKind(&regionKind); }), true},
      {"InsertRegionGameStation", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegionGameStation(&regionStation); },
       Guarded([&](model::Center& m) { return m.InsertRegionGameStation(&regionStation); }), true},
      {"InsertRegionGameServer", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegionGameServer(&regionServer); },
       Guarded([&](model::Center& m) { return m.InsertRegionGameServer(&regionServer); }), true},
      {"InsertRegionUserBuyRoom", Populated,
       [&](Attempt& a) { return a.harness->Interface().InsertRegionUserBuyRoom(&regionRoom); },
       Guarded([&](model::Center& m) { return m.InsertRegionUserBuyRoom(&regionRoom); }), true},
      {"a region's own InsertGameKind", Populated,
       [&](Attempt& a) {
         return static_cast<CRegionInfo*>(a.harness->ComponentRegion(2))
             ->InsertGameKind(&directKind);
       },
       Guarded(
           [&](model::Center& m) { return m.RegionInsertGameKind(IdOfRegion(m, 2), &directKind); }),
       true},
      {"DeleteGameType", Populated,
       [](Attempt& a) { return a.harness->Interface().DeleteGameType(0); },
       CannotFail([](Attempt& a) { return a.harness->Model().DeleteGameType(0); }), false},
      {"DeleteGameKind", Populated,
       [](Attempt& a) { return a.harness->Interface().DeleteGameKind(1); },
       CannotFail([](Attempt& a) { return a.harness->Model().DeleteGameKind(1); }), false},
      {"DeleteGameServer", Populated,
       [](Attempt& a) { return a.harness->Interface().DeleteGameServer(1, 0); },
       CannotFail([](Attempt& a) { return a.harness->Model().DeleteGameServer(1, 0); }), false},
      {"DeleteGameStation", Populated,
       [](Attempt& a) { return a.harness->Interface().DeleteGameStation(0, 0); },
       CannotFail([](Attempt& a) { return a.harness->Model().DeleteGameStation(0, 0); }), false},
      {"ClearGameServers", Populated,
       [](Attempt& a) {
         a.harness->Interface().ClearGameServers();
         return true;
       },
       CannotFail([](Attempt& a) { return a.harness->Model().ClearGameServers(a.serverWalk); }),
       false},
      {"ResetServerList", Populated,
       [](Attempt& a) {
         a.harness->Interface().ResetServerList();
         return true;
       },
       CannotFail([](Attempt& a) { return a.harness->Model().ResetServerList(a.resetWalk); }),
       false},
      {"a region's own ResetRegion", Populated,
       [](Attempt& a) {
         return static_cast<CRegionInfo*>(a.harness->ComponentRegion(1))->ResetRegion();
       },
       CannotFail([](Attempt& a) {
         model::Center& m = a.harness->Model();
         return m.ResetRegion(IdOfRegion(m, 1), a.regionWalk);
       }),
       false},
      {"PlaceServersInRegions", PopulatedWithAnEmptyRegion,
       [](Attempt& a) {
         a.harness->Component().PlaceServersInRegions();
         return true;
       },
       ExpectPlacement, true},
      {"PlaceGameServer", Populated,
       [&](Attempt& a) {
         a.harness->Component().PlaceGameServer(placed);
         return true;
       },
       [&](Attempt& a, bool failed) {
         a.harness->Expect(PlaceAsTheComponentDid(*a.harness, placed) == (failed ? 1 : 0),
                           "not exactly the failed copy is missing");
       },
       true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t points = Sweep(c);
    std::printf("%-52s %3llu allocation points failed\n", c.name,
                static_cast<unsigned long long>(points));
    if (c.allocates) {
      EXPECT_GT(points, 0u) << "the prepared state let the operation allocate nothing";
    } else {
      EXPECT_EQ(points, 0u) << "the operation reached an allocation point";
    }
  }
}

}  // namespace
