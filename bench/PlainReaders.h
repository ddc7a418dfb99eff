// PlainReaders.h: the peers of LoadServerList. Each is what a host would write instead of
// loading through the component: it runs the same eleven procedures with the database's
// own C client library (SQLite's C API, libpq) or through ODBC, and reads every row into the same
// records, with each text converted to GBK as the component hands it out. Columns are read by
// position, as a program written against known procedures would.

#ifndef SERVERLISTCENTER_BENCH_PLAINREADERS_H
#define SERVERLISTCENTER_BENCH_PLAINREADERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "ListRecords.h"

namespace bench {

// Every row of the eleven result sets. Clear keeps the vectors' capacity, as the
// component's stores keep their items across loads.
struct PlainCatalogue {
  std::vector<tagGameType> types;
  std::vector<tagGameKind> kinds;
  std::vector<tagGameStation> stations;
  std::vector<tagUserBuyRoom> rooms;
  uint32_t lobbysVersion = 0;
  std::vector<tagLobbys> lobbys;
  uint32_t regionVersion = 0;
  std::vector<tagRegion> regions;
  std::vector<tagRegionGameType> regionTypes;
  std::vector<tagRegionGameKind> regionKinds;
  std::vector<tagRegionGameStation> regionStations;

  void Clear();
  size_t Rows() const;
};

// How texts reach the records.
enum class TextCopy {
  kGbk,  // converted from UTF-8 to GBK with iconv, '?' for what GBK lacks
  kRaw,  // the database's UTF-8 bytes as they are (for comparison only)
};

// Opens the SQLite file read-only, reads everything into catalogue and closes it.
// Throws std::runtime_error on any failure.
void ReadSqliteCatalogue(const std::string& path, TextCopy copy, PlainCatalogue& catalogue);

struct PostgresParameters {
  std::string host, port, database, user, password;
};

// Connects, reads everything into catalogue and disconnects. Throws std::runtime_error on
// any failure.
void ReadPostgresCatalogue(const PostgresParameters& parameters, TextCopy copy,
                           PlainCatalogue& catalogue);

// The same through ODBC: connects with the full connection string, runs each procedure as
// {CALL "name"}, reads integers as 64-bit numbers and texts as the driver's 8-bit text
// (UTF-8 with the PostgreSQL driver here), and disconnects. Throws std::runtime_error on
// any failure.
void ReadOdbcCatalogue(const std::string& connection, TextCopy copy, PlainCatalogue& catalogue);

}  // namespace bench

#endif  // SERVERLISTCENTER_BENCH_PLAINREADERS_H
