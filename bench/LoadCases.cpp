// The load cases and the footprint of a loaded center. The nominal catalogue is written
// once into an SQLite file and into a throwaway PostgreSQL server on 127.0.0.1, which is
// read through libpq and through ODBC (the PostgreSQL ODBC driver, registered for this
// run alone); every LoadServerList then runs with the 5,000 servers that a host
// registered before it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Cases.h"
#include "Comparison.h"
#include "PlainReaders.h"
#include "region/RegionInfo.h"
#include "support/HostLoad.h"
#include "support/LargeCatalogue.h"
#include "support/OdbcDriver.h"
#include "support/PostgresServer.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"
#include "support/TraceRecorder.h"

namespace bench {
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
  // What the component's ODBC template becomes with this login (its values need no braces).
  std::string OdbcConnection() const {
    return "DRIVER={" + std::string(dbtest::kTestOdbcDriver) + "};SERVER=" + server.Address() +
           ";PORT=" + std::to_string(server.Port()) + ";DATABASE=" + login.database +
           ";UID=" + login.user + ";PWD=" + login.password;
  }
  dbtest::PostgresServer& server;
  dbtest::PostgresLogin login;
};

Postgres& NominalPostgres() {
  static Postgres fixture;
  return fixture;
}

// Loads, and says why when the load fails: the center reports database errors to its
// trace sink, which is set only for this call.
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

void LoadPeer(benchmark::State& state, From from, TextCopy copy) {
  PlainCatalogue catalogue;
  const std::string path = Nominal().Path();
  const PostgresParameters parameters =
      from == From::kSqlite ? PostgresParameters() : NominalPostgres().Parameters();
  if (from == From::kOdbc) dbtest::OdbcPostgresTemplate();  // registers the driver
  const std::string odbc = from == From::kOdbc ? NominalPostgres().OdbcConnection() : "";
  for (auto _ : state) {
    switch (from) {
      case From::kSqlite:
        ReadSqliteCatalogue(path, copy, catalogue);
        break;
      case From::kPostgres:
        ReadPostgresCatalogue(parameters, copy, catalogue);
        break;
      case From::kOdbc:
        ReadOdbcCatalogue(odbc, copy, catalogue);
        break;
    }
  }
  if (catalogue.regions.size() != Nominal().catalogue.Sizes().regions) {
    state.SkipWithError("the plain read is incomplete");
  }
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

}  // namespace

void RegisterLoadCases() {
  benchmark::RegisterBenchmark("LoadServerList/sqlite", LoadOurs, From::kSqlite)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/sqlite/gbk", LoadPeer, From::kSqlite, TextCopy::kGbk)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/sqlite/raw", LoadPeer, From::kSqlite, TextCopy::kRaw)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadServerList/postgres", LoadOurs, From::kPostgres)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/postgres/gbk", LoadPeer, From::kPostgres, TextCopy::kGbk)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/postgres/raw", LoadPeer, From::kPostgres, TextCopy::kRaw)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadServerList/odbc", LoadOurs, From::kOdbc)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain/odbc/gbk", LoadPeer, From::kOdbc, TextCopy::kGbk)->Unit(benchmark::kMillisecond);

  AddComparison({"LoadServerList, nominal catalogue, SQLite", "LoadServerList/sqlite",
                 "plain/sqlite/gbk", "SQLite C API into structs, GBK", 1.5});
  AddComparison({"LoadServerList, nominal catalogue, SQLite", "LoadServerList/sqlite",
                 "plain/sqlite/raw", "SQLite C API into structs, no conversion"});
  AddComparison({"LoadServerList, nominal catalogue, PostgreSQL", "LoadServerList/postgres",
                 "plain/postgres/gbk", "libpq into structs, GBK", 1.5});
  AddComparison({"LoadServerList, nominal catalogue, PostgreSQL", "LoadServerList/postgres",
                 "plain/postgres/raw", "libpq into structs, no conversion"});
  AddComparison({"LoadServerList, nominal catalogue, PostgreSQL through ODBC",
                 "LoadServerList/odbc", "plain/odbc/gbk", "ODBC into structs, GBK", 1.5});
}

void MeasureFootprint() {
  Nominal();  // the SQLite file exists before anything is counted
  const tagDataBaseInfo info = SqliteInfo();
  const double peakBefore = PeakResident();
  const double heapBefore = HeapInUse();
  CenterPtr center = NewCenter();
  const double heapBuilt = HeapInUse();
  for (const tagGameServer& s : Nominal().catalogue.Servers()) {
    if (!center->InsertGameServer(&s)) throw std::runtime_error("server refused");
  }
  const double heapRegistered = HeapInUse();
  Load(*center, info);
  const double heapLoaded = HeapInUse();
  const double peakLoaded = PeakResident();

  // What one region takes before it lists anything: its five bucket arrays.
  const double heapBeforeRegion = HeapInUse();
  double emptyRegion = 0;
  {
    slc::RegionInfo region;
    emptyRegion = HeapInUse() - heapBeforeRegion;
  }
  const uint32_t regions = center->GetRegionCount();
  uint32_t regionEntries = 0;
  EnumPosition cursor = nullptr;
  do {
    CRegionInfo* region = center->EnumRegion(cursor);
    if (region == nullptr) break;
    regionEntries += region->GetGameTypeCount() + region->GetGameKindCount() +
                     region->GetGameServerCount() + region->GetGameStationCount() +
                     region->GetUserBuyRoomCount();
  } while (cursor != nullptr);

  AddNote("Heap held by one center with the nominal catalogue loaded from SQLite and " +
          std::to_string(center->GetGameServerCount()) + " servers registered: " +
          Mib(heapLoaded - heapBefore) + " (glibc mallinfo2, bytes in use). Peak resident " +
          "size of the process grew by " + Mib(peakLoaded - peakBefore) +
          " while the center was built and loaded (getrusage).");
  AddNote("Of that: " + Mib(heapBuilt - heapBefore) +
          " the empty center (its seven bucket arrays and the per-KindID online totals); " +
          Mib(heapRegistered - heapBuilt) + " the registered servers; " +
          Mib(heapLoaded - heapRegistered) + " the load, of which the " +
          std::to_string(regions) + " regions' empty lists (bucket arrays and kind bits) are " +
          Mib(emptyRegion * regions) + " (" + Mib(emptyRegion) + " each) and the rest the " +
          "items: the center's lists and " + std::to_string(regionEntries) +
          " region entries (the servers' copies among them).");
}

}  // namespace bench
