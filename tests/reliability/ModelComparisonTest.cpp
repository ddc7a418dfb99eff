// The list center against the reference model: long seeded random sequences of every
// list operation of the center and the regions, the proof that a divergence is caught
// and reported with its shortest failing prefix, and the online totals at the edge of
// the 32-bit range.
//
// SLC_MODEL_SEED (a number, or "random" for one taken from the clock) and SLC_MODEL_OPS
// size the random run; a divergence prints both values for its shortest failing prefix.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reliability/ModelHarness.h"
#include "support/Records.h"

namespace {

using records::Kind;
using records::Server;
using reliability::ModelHarness;
using reliability::RunOptions;
using reliability::RunResult;

constexpr uint64_t kDefaultSeed = 20240611;
constexpr uint64_t kDefaultOperations = SLC_MODEL_DEFAULT_OPS;

uint64_t SeedFromEnvironment() {
  const char* text = std::getenv("SLC_MODEL_SEED");
  if (text == nullptr || *text == '\0') return kDefaultSeed;
  if (std::strcmp(text, "random") == 0) {
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
  return std::strtoull(text, nullptr, 10);
}

uint64_t OperationsFromEnvironment() {
  const char* text = std::getenv("SLC_MODEL_OPS");
  return text == nullptr || *text == '\0' ? kDefaultOperations : std::strtoull(text, nullptr, 10);
}

TEST(RandomOperations, MatchTheReferenceModel) {
  const uint64_t seed = SeedFromEnvironment();
  const uint64_t operations = OperationsFromEnvironment();
  const RunOptions options;
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = reliability::RunSeeded(seed, operations, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seed %llu: %llu of %llu operations compared in %.1f s\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(run.ran),
              static_cast<unsigned long long>(operations), seconds);
  RecordProperty("seed", std::to_string(seed));
  RecordProperty("operations", std::to_string(run.ran));
  if (run.failedAt != 0) {
    const RunResult shortest = reliability::ShortestFailingPrefix(seed, run.failedAt, options);
    FAIL() << reliability::DescribeDivergence(run, shortest);
  }
  EXPECT_EQ(run.ran, operations);

  // The run reached what it is meant to reach, often.
  const model::Tally& t = run.tally;
  std::printf(
      "new items %llu, reused %llu, duplicates refused %llu, null records %llu, "
      "wrapped totals %llu, region copies %llu, resets %llu, clears %llu, "
      "trace lines %llu\n",
      static_cast<unsigned long long>(t.madeItems), static_cast<unsigned long long>(t.reusedItems),
      static_cast<unsigned long long>(t.refusedDuplicates),
      static_cast<unsigned long long>(t.nullRecords),
      static_cast<unsigned long long>(t.wrappedTotals),
      static_cast<unsigned long long>(t.regionCopies), static_cast<unsigned long long>(t.resets),
      static_cast<unsigned long long>(t.clears), static_cast<unsigned long long>(t.traceLines));
  if (operations >= 100000) {
    const uint64_t floor = operations / 10000;
    EXPECT_GT(t.madeItems, 100u);  // bounded by the pools: most keys of most lists
    EXPECT_GT(t.reusedItems, floor);
    EXPECT_GT(t.refusedDuplicates, floor);
    EXPECT_GT(t.nullRecords, floor);
    EXPECT_GT(t.wrappedTotals, floor);
    EXPECT_GT(t.regionCopies, floor);
    EXPECT_GT(t.resets, floor);
    EXPECT_GT(t.clears, floor);
    EXPECT_GT(t.traceLines, floor);
  }
}

// Wrong models stand in for wrong components: whichever side is wrong, the harness must
// notice, and the prefix it reports must be the shortest one that fails.
TEST(RandomOperations, ADivergenceIsReportedWithItsShortestFailingPrefix) {
  const struct {
    model::Fault fault;
    const char* name;
    bool seenOnlyByFullComparison;  // then the replay must find an earlier operation
  } faults[] = {
      {model::Fault::kReuseOldestServer, "server store taken first-in, first-out", false},
      {model::Fault::kRecountSaturates, "recount without wrap-around", false},
      {model::Fault::kPlaceInEveryRegion, "placement ignores the regions' kinds", false},
      {model::Fault::kResetKeepsRooms, "reset keeps the bought rooms", false},
      {model::Fault::kDeleteWipesType, "a spare type loses its contents", true},
  };
  const uint64_t seed = 7;
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    RunOptions options;
    options.fault = f.fault;
    const RunResult run = reliability::RunSeeded(seed, 50000, options);
    ASSERT_NE(run.failedAt, 0u) << "went unnoticed";
    const RunResult shortest = reliability::ShortestFailingPrefix(seed, run.failedAt, options);
    ASSERT_NE(shortest.failedAt, 0u);
    if (f.seenOnlyByFullComparison) {
      EXPECT_LT(shortest.failedAt, run.failedAt);
    } else {
      EXPECT_LE(shortest.failedAt, run.failedAt);
    }

    // Minimal: with everything compared after every operation, the prefix fails at its
    // last operation and one operation fewer holds.
    RunOptions everyStep = options;
    everyStep.fullEvery = 1;
    EXPECT_EQ(reliability::RunSeeded(seed, shortest.failedAt, everyStep).failedAt,
              shortest.failedAt);
    EXPECT_EQ(reliability::RunSeeded(seed, shortest.failedAt - 1, everyStep).failedAt, 0u);

    const std::string report = reliability::DescribeDivergence(run, shortest);
    EXPECT_NE(report.find("seed 7 diverged"), std::string::npos) << report;
    EXPECT_NE(report.find("SLC_MODEL_SEED=7 SLC_MODEL_OPS=" + std::to_string(shortest.failedAt)),
              std::string::npos)
        << report;
    ASSERT_FALSE(shortest.lastOperations.empty());
    EXPECT_NE(shortest.lastOperations.back().find("#" + std::to_string(shortest.failedAt) + " "),
              std::string::npos)
        << report;
  }
}

// Every kind's total is the 32-bit sum of its servers' counts, whether the running total
// or a walk of every server produced it, and through every way a total changes.
TEST(OnlineTotals, WrapAtTwoToThe32AsASumOverEveryServerWould) {
  const struct {
    std::vector<uint32_t> online;  // the counts of kind 1's servers 0, 1, 2, ...
    uint32_t total;                // their sum modulo 2^32
    uint32_t totalWithoutFirst;    // after server 0 is deleted
  } cases[] = {
      {{0xFFFFFFFF, 1}, 0, 1},
      {{0x80000000, 0x80000000, 5}, 5, 0x80000005},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFD, 0xFFFFFFFE},
      {{7}, 7, 0},
  };
  for (const auto& c : cases) {
    ModelHarness h;
    const tagGameKind kind = Kind(1, 1, 123);
    const tagGameKind other = Kind(2);
    ASSERT_TRUE(h.InsertGameKind(&kind) && h.InsertGameKind(&other)) << h.Failure();
    const tagGameServer stranger = Server(2, 9, 0xFFFFFFFF);  // of another kind
    ASSERT_TRUE(h.InsertGameServer(&stranger)) << h.Failure();
    for (size_t i = 0; i < c.online.size(); ++i) {
      const tagGameServer server = Server(1, static_cast<uint16_t>(i), c.online[i]);
      ASSERT_TRUE(h.InsertGameServer(&server)) << h.Failure();
    }
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.total);

    // An update replaces the count; the total follows.
    ASSERT_TRUE(h.UpdateServerOnline(1, 0, 0) && h.UpdateServerOnline(1, 0, c.online[0]))
        << h.Failure();
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.total);

    // The load-time sum adds onto what the kind holds: a fresh kind (0) ends with the total.
    ASSERT_TRUE(h.DeleteGameKind(1)) << h.Failure();
    const tagGameKind reloaded = Kind(1);
    ASSERT_TRUE(h.InsertGameKind(&reloaded) && h.AddServersOnlineToKinds()) << h.Failure();
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.total);

    ASSERT_TRUE(h.DeleteGameServer(1, 0)) << h.Failure();
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.totalWithoutFirst);

    // A clear keeps the totals; the next server of the kind is recounted alone.
    ASSERT_TRUE(h.ClearGameServers()) << h.Failure();
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.totalWithoutFirst);
    const tagGameServer again = Server(1, 0, c.online[0]);
    ASSERT_TRUE(h.InsertGameServer(&again)) << h.Failure();
    EXPECT_EQ(h.Interface().SearchGameKind(1)->GameKind.OnlineCount, c.online[0]);
    // Kind 2 was not fresh when the load-time sum ran: it added its server once more.
    EXPECT_EQ(h.Interface().SearchGameKind(2)->GameKind.OnlineCount, 0xFFFFFFFEu);
    EXPECT_TRUE(h.CompareAll()) << h.Failure();
  }
}

}  // namespace
