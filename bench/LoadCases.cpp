// The load cases and the footprint of a loaded center. The nominal catalogue is written
// once into an SQLite file and into a throwaway PostgreSQL server on 127.0.0.1, which is
// read through libpq and through ODBC (the PostgreSQL ODBC driver, registered for this
// run alone); every LoadServerList then runs with the 5,000 servers that a host
// registered before it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Cases.h"
#include "Comparison.h"
#include "HostCatalogue.h"
#include "PlainReaders.h"
#include "center/ServerListCenter.h"
#include "region/RegionInfo.h"
#include "support/CenterPeer.h"
#include "support/ChildProcess.h"
#include "support/HostLoad.h"
#include "support/LargeCatalogue.h"
#include "support/OdbcDriver.h"
#include "support/PostgresServer.h"
#include "support/ProcessMemory.h"
#include "support/Records.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"
#include "support/Walk.h"

namespace bench {

// The center reports database errors to its trace sink, which is set only for this call.
void Load(IServerListCenter& center, const tagDataBaseInfo& info) {
  TraceRecorder trace;
  center.SetTraceSink(&trace);
  const bool loaded = center.LoadServerList(&info);
  center.SetTraceSink(nullptr);
  if (loaded) return;
  std::string why = "LoadServerList failed";
  for (const auto& line : trace.lines) why += ": " + line.first;
  throw std::runtime_error(why);
}

namespace {

constexpr const char* kSqliteFile = "large.db";
constexpr const char* kPostgresDatabase = "bench_large";

struct Catalogue {
  Catalogue() {
    const std::string rows = catalogue.InsertSql();
    dbtest::CreateSqliteDatabase(directory.File(kSqliteFile),
                                 {dbtest::ReadCatalogueFile("schema.sql"),
                                  dbtest::ReadCatalogueFile("sqlite/procedures.sql"), rows});
    // The component takes the file's path through a 31-byte field, so the program works
    // in the scratch directory and names the file relative to it.
    std::filesystem::current_path(directory.Path());
  }
  std::string Path() const { return kSqliteFile; }
  dbtest::LargeCatalogue catalogue;
  dbtest::TempDirectory directory;
};

Catalogue& Nominal() {
  static Catalogue fixture;
  return fixture;
}

tagDataBaseInfo SqliteInfo() { return hostload::SqliteInfo(Nominal().Path().c_str()); }

// The connection records pass to a child through its environment, never its command
// line, because they hold the throwaway server's password.
constexpr const char* kInfoVariable = "SLC_BENCH_DATABASE_INFO";
constexpr const char* kPostgresVariable = "SLC_BENCH_POSTGRES";

std::string ToHex(const void* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<const uint8_t*>(bytes)[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void FromHex(const std::string& text, void* bytes, size_t size) {
  if (text.size() != 2 * size) throw std::runtime_error("malformed connection record");
  for (size_t i = 0; i < size; ++i) {
    static_cast<uint8_t*>(bytes)[i] =
        static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// The connection string that reaches a PostgreSQL server through the test ODBC driver, as
// the component's ODBC template becomes with these values (they need no braces).
std::string OdbcConnection(const PostgresParameters& p) {
  return "DRIVER={" + std::string(dbtest::kTestOdbcDriver) + "};SERVER=" + p.host +
         ";PORT=" + p.port + ";DATABASE=" + p.database + ";UID=" + p.user + ";PWD=" + p.password;
}

struct Postgres {
  Postgres() : server(dbtest::SharedPostgresServer()) {
    login = dbtest::CreatePostgresCatalogue(server, kPostgresDatabase, /*withSample=*/false);
    server.Execute(kPostgresDatabase, Nominal().catalogue.InsertSql());
  }
  tagDataBaseInfo Info() const { return hostload::PostgresInfo(server, login); }
  PostgresParameters Parameters() const {
    return {server.Address(), std::to_string(server.Port()), login.database, login.user,
            login.password};
  }
  dbtest::PostgresServer& server;
  dbtest::PostgresLogin login;
};

Postgres& NominalPostgres() {
  static Postgres fixture;
  return fixture;
}

// A center with the nominal servers registered, loaded once.
CenterPtr RegisteredCenter(const tagDataBaseInfo& info) {
  CenterPtr center = NewCenter();
  for (const tagGameServer& s : Nominal().catalogue.Servers()) {
    if (!center->InsertGameServer(&s)) throw std::runtime_error("server refused");
  }
  Load(*center, info);
  return center;
}

// Where a load reads the nominal catalogue from.
enum class From { kSqlite, kPostgres, kOdbc };

void LoadOurs(benchmark::State& state, From from) {
  static CenterPtr centers[3];
  const tagDataBaseInfo info = from == From::kSqlite ? SqliteInfo() : NominalPostgres().Info();
  // The component reaches the server through ODBC while CORVATH_ODBC is set.
  dbtest::ScopedEnvironment odbc(
      "CORVATH_ODBC", from == From::kOdbc ? dbtest::OdbcPostgresTemplate().c_str() : nullptr);
  CenterPtr& center = centers[static_cast<int>(from)];
  if (!center) center = RegisteredCenter(info);
  bool loaded = true;
  for (auto _ : state) loaded = center->LoadServerList(&info) && loaded;
  if (!loaded) state.SkipWithError("LoadServerList failed");
  if (center->GetRegionCount() != Nominal().catalogue.Sizes().regions) {
    state.SkipWithError("the load is incomplete");
  }
}

// Reads the nominal catalogue from one engine with a plain reader.
class PlainRead {
 public:
  // From this process's nominal catalogue and server.
  explicit PlainRead(From from)
      : PlainRead(from, Nominal().Path(),
                  from == From::kSqlite ? PostgresParameters() : NominalPostgres().Parameters()) {
    if (from == From::kOdbc) dbtest::OdbcPostgresTemplate();  // registers the driver
  }
  // From the SQLite file at path, or the PostgreSQL server that parameters reach (through
  // ODBC: the driver is registered already).
  PlainRead(From from, std::string path, const PostgresParameters& parameters)
      : from_(from), path_(std::move(path)), parameters_(parameters) {
    if (from == From::kOdbc) odbc_ = OdbcConnection(parameters_);
  }
  void operator()(TextCopy copy, PlainCatalogue& catalogue) const {
    switch (from_) {
      case From::kSqlite: ReadSqliteCatalogue(path_, copy, catalogue); break;
      case From::kPostgres: ReadPostgresCatalogue(parameters_, copy, catalogue); break;
      case From::kOdbc: ReadOdbcCatalogue(odbc_, copy, catalogue); break;
    }
  }

 private:
  From from_;
  std::string path_;
  PostgresParameters parameters_;
  std::string odbc_;
};

void LoadPeer(benchmark::State& state, From from, TextCopy copy) {
  PlainCatalogue catalogue;
  const PlainRead read(from);
  for (auto _ : state) read(copy, catalogue);
  if (catalogue.regions.size() != Nominal().catalogue.Sizes().regions) {
    state.SkipWithError("the plain read is incomplete");
  }
}

// The servers' copies over every region of a center.
size_t PlacedServers(IServerListCenter& center) {
  size_t copies = 0;
  for (CRegionInfo* region : AllRegions(center)) copies += region->GetGameServerCount();
  return copies;
}

// A host holding the catalogue itself, with the nominal servers registered.
HostCatalogue& RegisteredHost(HostCatalogue& host, const std::vector<tagGameServer>& servers) {
  for (const tagGameServer& s : servers) host.Register(s);
  return host;
}

// The same-work peer: the plain read, then the host's own lists and regions built from it.
void LoadHost(benchmark::State& state, From from) {
  static HostCatalogue hosts[3];
  HostCatalogue& host = hosts[static_cast<int>(from)];
  if (host.ServerCount() == 0) RegisteredHost(host, Nominal().catalogue.Servers());
  PlainCatalogue catalogue;
  const PlainRead read(from);
  for (auto _ : state) {
    read(TextCopy::kGbk, catalogue);
    host.Build(catalogue);
  }
  // The host must end where the component does: the same regions, the same copies.
  static const size_t expected = PlacedServers(*RegisteredCenter(SqliteInfo()));
  if (host.RegionCount() != Nominal().catalogue.Sizes().regions ||
      host.PlacedServers() != expected) {
    state.SkipWithError("the host's catalogue differs from the component's");
  }
}

// ---- the first load in a fresh process ----

// What the children of one fresh-process case are given.
struct FreshChild {
  std::string what;  // the --fresh-child argument
  From from;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs the child and gives what it printed, a line each.
std::vector<std::string> RunChildLines(const std::string& what, From from = From::kSqlite) {
  ProcessOptions options;
  options.workingDirectory = Nominal().directory.Path();
  tagDataBaseInfo info = from == From::kSqlite ? SqliteInfo() : NominalPostgres().Info();
  options.environment[kInfoVariable] = ToHex(&info, sizeof info);
  // The driver's registration is in this process's environment, which the child inherits.
  if (from == From::kOdbc) options.environment["CORVATH_ODBC"] = dbtest::OdbcPostgresTemplate();
  if (from != From::kSqlite) {
    const PostgresParameters p = NominalPostgres().Parameters();
    options.environment[kPostgresVariable] =
        p.host + "\n" + p.port + "\n" + p.database + "\n" + p.user + "\n" + p.password;
  }
  const ProcessResult result = RunProcess({SelfPath(), "--fresh-child=" + what}, options);
  if (result.exitCode != 0) {
    throw std::runtime_error("child " + what + " failed: " + result.FirstErrorLine());
  }
  std::vector<std::string> lines;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Runs the child and gives the figure it printed.
double RunChild(const std::string& what, From from) {
  const std::vector<std::string> lines = RunChildLines(what, from);
  if (lines.size() != 1) throw std::runtime_error("child " + what + " printed no figure");
  return std::stod(lines[0]);
}

// One iteration: one child process, timed by the child around its first load alone.
void FreshLoad(benchmark::State& state, FreshChild child) {
  for (auto _ : state) {
    try {
      state.SetIterationTime(RunChild(child.what, child.from));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The center's first load, with the nominal servers registered before it as a host
// registers them.
double FreshCenterLoad() {
  tagDataBaseInfo info{};
  FromHex(Environment(kInfoVariable), &info, sizeof info);
  CenterPtr center = NewCenter();
  for (const tagGameServer& s : dbtest::LargeCatalogue().Servers()) {
    if (!center->InsertGameServer(&s)) throw std::runtime_error("server refused");
  }
  const auto start = std::chrono::steady_clock::now();
  Load(*center, info);
  const double seconds = Seconds(start);
  if (center->GetRegionCount() != dbtest::CatalogueSizes().regions) {
    throw std::runtime_error("the load is incomplete");
  }
  return seconds;
}

// The plain read alone, or (withHost) the same-work peer: the servers registered before
// the clock starts, as for the center, then the read and the host's lists built from it.
double FreshPlainRead(From from, bool withHost) {
  HostCatalogue host;
  if (withHost) RegisteredHost(host, dbtest::LargeCatalogue().Servers());
  PlainCatalogue catalogue;
  PostgresParameters parameters;
  if (from != From::kSqlite) {
    std::istringstream lines(Environment(kPostgresVariable));
    std::getline(lines, parameters.host);
    std::getline(lines, parameters.port);
    std::getline(lines, parameters.database);
    std::getline(lines, parameters.user);
    std::getline(lines, parameters.password);
  }
  const PlainRead read(from, kSqliteFile, parameters);
  const auto start = std::chrono::steady_clock::now();
  read(TextCopy::kGbk, catalogue);
  if (withHost) host.Build(catalogue);
  const double seconds = Seconds(start);
  if (catalogue.regions.size() != dbtest::CatalogueSizes().regions ||
      (withHost && host.RegionCount() != dbtest::CatalogueSizes().regions)) {
    throw std::runtime_error("the plain read is incomplete");
  }
  return seconds;
}

constexpr uint32_t kEmptyRegions = 10000;

// The resident bytes that a center with 10,000 regions listing nothing adds to a fresh
// process.
double FreshEmptyRegions() {
  const uint64_t before = process_memory::ResidentBytes();
  CenterPtr center = NewCenter();
  for (uint32_t r = 1; r <= kEmptyRegions; ++r) {
    const tagRegion region = records::Region(static_cast<uint16_t>(r));
    if (!center->InsertRegion(&region)) throw std::runtime_error("region refused");
  }
  return static_cast<double>(process_memory::ResidentBytes() - before);
}

double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double PeakResident() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

std::string Mib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

double Mib(int mebibytes) { return mebibytes * 1024.0 * 1024.0; }

std::string Kib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  return text;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// The items' own bytes and the stores' slots of one list, added to *items and *slots.
template <class List>
void CountList(const List& list, double* items, double* slots) {
  *items += static_cast<double>(list.Count() + static_cast<uint32_t>(list.Store().GetCount())) *
            sizeof(*list.Find(0));
  *slots += static_cast<double>(list.Store().GetCapacity()) * sizeof(void*);
}

// The footprint notes, measured in a fresh child process so that neither the center's
// memory nor what its release leaves in the heap touches the other cases.
std::vector<std::string> FootprintNotes() {
  // What one region takes before it lists anything (its five maps' buckets), from a
  // hundred of them, measured first: later, the allocator would serve such requests
  // from blocks that it counts as in use already.
  constexpr int kProbeRegions = 100;
  double emptyRegion = 0;
  {
    std::vector<std::unique_ptr<slc::RegionInfo>> probes;
    probes.reserve(kProbeRegions);
    const double heapReserved = HeapInUse();
    for (int r = 0; r < kProbeRegions; ++r) probes.emplace_back(new slc::RegionInfo());
    emptyRegion =
        (HeapInUse() - heapReserved) / kProbeRegions - static_cast<double>(sizeof(slc::RegionInfo));
  }

  const tagDataBaseInfo info = hostload::SqliteInfo(kSqliteFile);
  const double peakBefore = PeakResident();
  const double heapBefore = HeapInUse();
  CenterPtr center = NewCenter();
  const double heapBuilt = HeapInUse();
  for (const tagGameServer& s : dbtest::LargeCatalogue().Servers()) {
    if (!center->InsertGameServer(&s)) throw std::runtime_error("server refused");
  }
  const double heapRegistered = HeapInUse();
  Load(*center, info);
  const double heapLoaded = HeapInUse();
  const double peakLoaded = PeakResident();

  CServerListCenter& lists = static_cast<CServerListCenter&>(*center);
  double items = 0, slots = 0;
  CountList(CenterPeer::GameTypes(lists), &items, &slots);
  CountList(CenterPeer::GameKinds(lists), &items, &slots);
  CountList(CenterPeer::GameServers(lists), &items, &slots);
  CountList(CenterPeer::GameStations(lists), &items, &slots);
  CountList(CenterPeer::UserBuyRooms(lists), &items, &slots);
  CountList(CenterPeer::Lobbys(lists), &items, &slots);
  uint32_t regionEntries = 0;
  CenterPeer::Regions(lists).ForEach([&](const slc::RegionInfo& region) {
    CountList(region.GameTypes(), &items, &slots);
    CountList(region.GameKinds(), &items, &slots);
    CountList(region.GameServers(), &items, &slots);
    CountList(region.GameStations(), &items, &slots);
    CountList(region.UserBuyRooms(), &items, &slots);
    regionEntries += region.GetGameTypeCount() + region.GetGameKindCount() +
                     region.GetGameServerCount() + region.GetGameStationCount() +
                     region.GetUserBuyRoomCount();
  });
  const uint32_t regions = center->GetRegionCount();

  const double heap = heapLoaded - heapBefore;
  const double emptyLists = emptyRegion * regions;
  return {
      "Heap held by one center with the nominal catalogue loaded from SQLite and " +
          std::to_string(center->GetGameServerCount()) + " servers registered, in a " +
          "fresh process: " + Mib(heap) +
          " (glibc mallinfo2, bytes in use; target <= " + "14 MiB: " + Verdict(heap <= Mib(14)) +
          "). Peak resident size of the " + "process grew by " + Mib(peakLoaded - peakBefore) +
          " while the center was " + "built and loaded (getrusage).",
      "Of that: " + Mib(heapBuilt - heapBefore) +
          " the empty center (its seven maps' buckets and the per-KindID online " + "totals); " +
          Mib(heapRegistered - heapBuilt) + " the registered servers; " +
          Mib(heapLoaded - heapRegistered) + " the load, of which the " + std::to_string(regions) +
          " regions' empty lists (their maps' buckets) are " + Mib(emptyLists) + " (" +
          Kib(emptyRegion) + " each; target <= 2 MiB: " + Verdict(emptyLists <= Mib(2)) +
          "). Over the whole center (its lists and " + std::to_string(regionEntries) +
          " region entries, the servers' copies among " + "them) the items' own records are " +
          Mib(items) + ", their store slots " + Mib(slots) +
          "; the rest is the maps' entries and heads and the heap's own " + "overhead per block."};
}

}  // namespace

void RegisterLoadCases() {
  benchmark::RegisterBenchmark("LoadServerList/sqlite", LoadOurs, From::kSqlite)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/sqlite/gbk", LoadPeer, From::kSqlite, TextCopy::kGbk)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/sqlite/raw", LoadPeer, From::kSqlite, TextCopy::kRaw)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadServerList/postgres", LoadOurs, From::kPostgres)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/postgres/gbk", LoadPeer, From::kPostgres, TextCopy::kGbk)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/postgres/raw", LoadPeer, From::kPostgres, TextCopy::kRaw)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadServerList/odbc", LoadOurs, From::kOdbc)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/odbc/gbk", LoadPeer, From::kOdbc, TextCopy::kGbk)
      ->Unit(benchmark::kMillisecond);
  for (From from : {From::kSqlite, From::kPostgres, From::kOdbc}) {
    const char* engine = from == From::kSqlite     ? "sqlite"
                         : from == From::kPostgres ? "postgres"
                                                   : "odbc";
    benchmark::RegisterBenchmark((std::string("host/") + engine).c_str(), LoadHost, from)
        ->Unit(benchmark::kMillisecond);
  }

  // The target is the host that does the same work; the plain readers are the floor: what
  // reading the rows alone costs.
  const char* sqlite = "LoadServerList, nominal catalogue, SQLite";
  const char* postgres = "LoadServerList, nominal catalogue, PostgreSQL";
  const char* odbc = "LoadServerList, nominal catalogue, PostgreSQL through ODBC";
  const char* sameWork = ", GBK, absl::flat_hash_maps and the regions' copies";
  AddComparison({sqlite, "LoadServerList/sqlite", "host/sqlite",
                 std::string("SQLite C API") + sameWork, 1.0});
  AddComparison(
      {sqlite, "LoadServerList/sqlite", "plain/sqlite/gbk", "SQLite C API into structs, GBK"});
  AddComparison({sqlite, "LoadServerList/sqlite", "plain/sqlite/raw",
                 "SQLite C API into structs, no conversion"});
  AddComparison(
      {postgres, "LoadServerList/postgres", "host/postgres", std::string("libpq") + sameWork, 1.0});
  AddComparison(
      {postgres, "LoadServerList/postgres", "plain/postgres/gbk", "libpq into structs, GBK"});
  AddComparison({postgres, "LoadServerList/postgres", "plain/postgres/raw",
                 "libpq into structs, no conversion"});
  AddComparison({odbc, "LoadServerList/odbc", "host/odbc", std::string("ODBC") + sameWork, 1.0});
  AddComparison({odbc, "LoadServerList/odbc", "plain/odbc/gbk", "ODBC into structs, GBK"});
}

void RegisterFreshProcessCases() {
  const struct {
    const char* name;
    FreshChild child;
  } cases[] = {{"FirstLoad/sqlite", {"center-sqlite", From::kSqlite}},
               {"FirstLoad/plain/sqlite", {"plain-sqlite", From::kSqlite}},
               {"FirstLoad/host/sqlite", {"host-sqlite", From::kSqlite}},
               {"FirstLoad/postgres", {"center-postgres", From::kPostgres}},
               {"FirstLoad/plain/postgres", {"plain-postgres", From::kPostgres}},
               {"FirstLoad/host/postgres", {"host-postgres", From::kPostgres}},
               {"FirstLoad/odbc", {"center-odbc", From::kOdbc}},
               {"FirstLoad/plain/odbc", {"plain-odbc", From::kOdbc}},
               {"FirstLoad/host/odbc", {"host-odbc", From::kOdbc}}};
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(c.name, FreshLoad, c.child)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  const char* sqlite = "first LoadServerList in a fresh process, nominal catalogue, SQLite";
  const char* postgres = "first LoadServerList in a fresh process, nominal catalogue, PostgreSQL";
  const char* odbc =
      "first LoadServerList in a fresh process, nominal catalogue, PostgreSQL through ODBC";
  const char* sameWork = ", GBK, absl::flat_hash_maps and the regions' copies, in a fresh process";
  AddComparison({sqlite, "FirstLoad/sqlite", "FirstLoad/host/sqlite",
                 std::string("SQLite C API") + sameWork, 1.0});
  AddComparison({sqlite, "FirstLoad/sqlite", "FirstLoad/plain/sqlite",
                 "SQLite C API into structs, GBK, in a fresh process"});
  AddComparison({postgres, "FirstLoad/postgres", "FirstLoad/host/postgres",
                 std::string("libpq") + sameWork, 1.0});
  AddComparison({postgres, "FirstLoad/postgres", "FirstLoad/plain/postgres",
                 "libpq into structs, GBK, in a fresh process"});
  AddComparison(
      {odbc, "FirstLoad/odbc", "FirstLoad/host/odbc", std::string("ODBC") + sameWork, 1.0});
  AddComparison({odbc, "FirstLoad/odbc", "FirstLoad/plain/odbc",
                 "ODBC into structs, GBK, in a fresh process"});
}

void EnterScratchDirectory() { Nominal(); }

int RunFreshChild(const std::string& what) {
  // "center-", "plain-" or "host-", then the engine.
  const auto engine = [&what](const std::string& role) -> std::optional<From> {
    if (what == role + "sqlite") return From::kSqlite;
    if (what == role + "postgres") return From::kPostgres;
    if (what == role + "odbc") return From::kOdbc;
    return std::nullopt;
  };
  try {
    double figure = 0;
    if (engine("center-")) {
      figure = FreshCenterLoad();
    } else if (const auto from = engine("plain-")) {
      figure = FreshPlainRead(*from, false);
    } else if (const auto from = engine("host-")) {
      figure = FreshPlainRead(*from, true);
    } else if (what == "empty-regions") {
      figure = FreshEmptyRegions();
    } else if (what == "footprint") {
      for (const std::string& note : FootprintNotes()) std::printf("%s\n", note.c_str());
      return 0;
    } else {
      std::cerr << "slc_bench: unknown child " << what << "\n";
      return 2;
    }
    std::printf("%.9g\n", figure);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "slc_bench: " << error.what() << "\n";
    return 1;
  }
}

void MeasureFootprint() {
  for (const std::string& note : RunChildLines("footprint")) AddNote(note);
  const double emptyRegions = RunChild("empty-regions", From::kSqlite);
  AddNote("A center with " + std::to_string(kEmptyRegions) + " regions that list nothing " +
          "adds " + Mib(emptyRegions) + " to the resident size of a fresh process (" +
          Kib(emptyRegions / kEmptyRegions) +
          " a region; target <= 64 MiB: " + Verdict(emptyRegions <= Mib(64)) + ").");
}

}  // namespace bench
