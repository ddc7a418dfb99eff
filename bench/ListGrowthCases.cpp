// The long-list cases: the first LoadServerList of a catalogue whose bought rooms,
// stations or lobbies number 1,000,000, per row, against the same list of 10,000. The
// lists' bucket counts are fixed, so past the nominal sizes every bucket holds many
// entries; a load must still cost about the same per row. Beside them, the first load of
// bought rooms chosen to flood their map (all in one bucket, with the same top bits of
// the hash by which the buckets' tables once placed keys) against as many ordinary ones.
// Each SQLite file is written once, on first use, into the benchmark's scratch directory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "Cases.h"
#include "Comparison.h"
#include "PlainReaders.h"
#include "support/FloodKeys.h"
#include "support/HostLoad.h"
#include "support/LargeCatalogue.h"
#include "support/SqliteCatalogue.h"

namespace bench {
namespace {

enum class LongList { kRooms, kStations, kLobbies };

constexpr uint32_t kKinds = 1000;

// Rows 0 .. rows - 1 of one list: the rows of kind 1 first, then of kind 2 and so on,
// numbered 1, 2, ... within their kind (lobbies: LobbysID i + 1), so that every key is
// distinct and the rows lie in the order in which the procedures read them.
std::string ListRows(LongList list, uint32_t rows) {
  const std::string perKind = std::to_string(rows / kKinds);
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
      "WHERE i + 1 < " +
      std::to_string(rows) + ") ";
  const std::string kindAndNumber = "i / " + perKind + " + 1, i % " + perKind + " + 1";
  switch (list) {
    case LongList::kRooms:
      return numbers +
             "INSERT INTO UserBuyRoom (KindID, RoomID, UserID, Accounts, Overdue) "
             "SELECT " +
             kindAndNumber + ", 100000 + i, 'player' || i, i % 3 FROM n;";
    case LongList::kStations:
      return numbers +
             "INSERT INTO GameStationInfo (KindID, StationID, JoinID, SortID, StationName, "
             "Disabled) SELECT " +
             kindAndNumber + ", 0, 0, 'station' || i, 0 FROM n;";
    case LongList::kLobbies:
      return numbers +
             "INSERT INTO LobbysInfo (LobbysID, Addr, Port, Name, TestVersion, Disabled) "
             "SELECT i + 1, '10.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || "
             "(i % 256), 9000 + i % 1000, 'lobby' || i, 0, 0 FROM n;";
  }
  throw std::logic_error("unknown list");
}

const char* ListName(LongList list) {
  switch (list) {
    case LongList::kRooms: return "rooms";
    case LongList::kStations: return "stations";
    case LongList::kLobbies: return "lobbies";
  }
  return "?";
}

// The catalogue's file name, relative to the scratch directory: 100 types, 1,000 kinds,
// and the rows that rowsSql() inserts; nothing else.
std::string CatalogueFile(const std::string& name, const std::function<std::string()>& rowsSql) {
  static std::map<std::string, bool> written;
  if (!written[name]) {
    EnterScratchDirectory();
    dbtest::CatalogueSizes sizes;
    sizes.kinds = kKinds;
    sizes.stations = sizes.rooms = sizes.regions = sizes.lobbies = sizes.servers = 0;
    dbtest::CreateSqliteDatabase(name, {dbtest::ReadCatalogueFile("schema.sql"),
                                        dbtest::ReadCatalogueFile("sqlite/procedures.sql"),
                                        dbtest::LargeCatalogue(sizes).InsertSql(), rowsSql()});
    written[name] = true;
  }
  return name;
}

// rows entries of the one list.
std::string CatalogueFile(LongList list, uint32_t rows) {
  return CatalogueFile(std::string(ListName(list)) + "-" + std::to_string(rows) + ".db",
                       [=] { return ListRows(list, rows); });
}

// rows bought rooms, flooding or ordinary.
std::string RoomsFile(bool flooding, uint32_t rows) {
  return CatalogueFile(
      std::string(flooding ? "flooding" : "ordinary") + "-rooms-" + std::to_string(rows) + ".db",
      [=] {
        return flood::BoughtRoomRows(flooding ? flood::FloodKeys(17, 3, rows)
                                              : flood::OrdinaryKeys(rows));
      });
}

uint32_t ListCount(IServerListCenter& center, LongList list) {
  switch (list) {
    case LongList::kRooms: return center.GetUserBuyRoomCount();
    case LongList::kStations: return center.GetGameStationCount();
    case LongList::kLobbies: return center.GetLobbysCount();
  }
  return 0;
}

// One iteration: the plain SQLite reader's read of the same file, per row: how the
// database's own cost per row grows with the list.
void ReadLongList(benchmark::State& state, LongList list, uint32_t rows) {
  const std::string file = CatalogueFile(list, rows);
  PlainCatalogue catalogue;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ReadSqliteCatalogue(file, TextCopy::kGbk, catalogue);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / rows);
  }
  if (catalogue.Rows() < rows) state.SkipWithError("the plain read is incomplete");
}

// One iteration: a new center's first load of file, timed alone and reported per row.
void LoadFile(benchmark::State& state, const std::string& file, LongList list, uint32_t rows) {
  const tagDataBaseInfo info = hostload::SqliteInfo(file.c_str());
  for (auto _ : state) {
    CenterPtr center = NewCenter();
    const auto start = std::chrono::steady_clock::now();
    Load(*center, info);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / rows);
    if (ListCount(*center, list) != rows) state.SkipWithError("the load is incomplete");
  }
}

void LoadLongList(benchmark::State& state, LongList list, uint32_t rows) {
  LoadFile(state, CatalogueFile(list, rows), list, rows);
}

void LoadRooms(benchmark::State& state, bool flooding, uint32_t rows) {
  LoadFile(state, RoomsFile(flooding, rows), LongList::kRooms, rows);
}

}  // namespace

void RegisterListGrowthCases() {
  const struct {
    LongList list;
    const char* title;
  } lists[] = {{LongList::kRooms, "bought rooms"},
               {LongList::kStations, "stations"},
               {LongList::kLobbies, "lobbies"}};
  for (const auto& l : lists) {
    const std::string base = std::string("LoadServerList/") + ListName(l.list) + "/";
    const std::string plain = std::string("plain/sqlite/") + ListName(l.list) + "/";
    for (uint32_t rows : {10000u, 1000000u}) {
      benchmark::RegisterBenchmark((base + std::to_string(rows)).c_str(), LoadLongList, l.list,
                                   rows)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((plain + std::to_string(rows)).c_str(), ReadLongList, l.list,
                                   rows)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMicrosecond);
    }
    AddComparison({std::string("first load per row, 1,000,000 ") + l.title, base + "1000000",
                   base + "10000", "the same with 10,000", 2.0});
    AddComparison({std::string("plain SQLite read per row, 1,000,000 ") + l.title,
                   plain + "1000000", plain + "10000", "the same with 10,000"});
  }
  for (uint32_t rows : {10000u, 160000u}) {
    const std::string count = std::to_string(rows);
    for (bool flooding : {true, false}) {
      benchmark::RegisterBenchmark(
          ("FloodLoad/rooms/" + std::string(flooding ? "flooding/" : "ordinary/") + count).c_str(),
          LoadRooms, flooding, rows)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMicrosecond);
    }
    const std::string shown = rows == 10000 ? "10,000" : "160,000";
    AddComparison({"first load per row, " + shown + " bought rooms chosen to flood their map",
                   "FloodLoad/rooms/flooding/" + count, "FloodLoad/rooms/ordinary/" + count,
                   "the same with " + shown + " ordinary ones", 2.0});
  }
}

}  // namespace bench
