/*
 * Computes a catalogue from CatalogueSizes by arithmetic alone, so equal sizes give equal results
 * on every call. InsertSql builds one string table by table, with a scoped Inserts object grouping
 * each table's rows into statements. It takes the kinds of a region from RegionKinds, which
 * callers can also use to work out what a load should show. Servers returns records that are not
 * part of the SQL.
 */
#include "support/LargeCatalogue.h"

#include "support/Printf.h"

#include <cstdio>
#include <cstring>

namespace dbtest {
namespace {

// Writes "INSERT INTO table (columns) VALUES" and the rows, a hundred to a statement.
class Inserts {
 public:
  Inserts(std::string& sql, const char* table, const char* columns)
      : sql_(sql), table_(table), columns_(columns) {}
  // Ends a partly filled statement: of 250 rows, Row closes two statements and this closes the
  // last 50. After no rows, or an exact multiple of 100, nothing is left to end.
  ~Inserts() {
    if (rows_ % kRowsPerStatement != 0) sql_ += ";\n";
  }
  void Row(const std::string& values) {
    if (rows_ % kRowsPerStatement == 0) {
      sql_ += std::string("INSERT INTO ") + table_ + " (" + columns_ + ") VALUES\n  (";
    } else {
      sql_ += ",\n  (";
    }
    sql_ += values + ")";
    if (++rows_ % kRowsPerStatement == 0) sql_ += ";\n";
  }

 private:
  static constexpr uint32_t kRowsPerStatement = 100;
  // The caller's string, which must outlive this object because the destructor may still append to
  // it.
  std::string& sql_;
  const char* table_;
  const char* columns_;
  uint32_t rows_ = 0;
};

}  // namespace

LargeCatalogue::LargeCatalogue(const CatalogueSizes& sizes) : sizes_(sizes) {}

std::vector<uint16_t> LargeCatalogue::RegionKinds(uint32_t regionIndex) const {
  // Steps of 33 through the kinds give every region distinct kinds, overlapping others'.
  std::vector<uint16_t> kinds;
  // With 1,000 kinds, region index 1 starts at kind index 7, then 40 and 73, giving KindIDs 8, 41
  // and 74. The kinds stay distinct while 33 and the kind count share no factor; 99 kinds would
  // repeat after three steps.
  for (uint32_t i = 0; i < sizes_.kindsPerRegion && i < sizes_.kinds; ++i) {
    kinds.push_back(KindId((regionIndex * 7 + i * 33) % sizes_.kinds));
  }
  return kinds;
}

std::vector<tagGameServer> LargeCatalogue::Servers() const {
  std::vector<tagGameServer> servers;
  for (uint32_t i = 0; i < sizes_.servers; ++i) {
    tagGameServer server{};
    // With the default sizes, server 1234 gets KindID 235 and ServerID 2. ServerID rises once per
    // round of the kinds, so the pair stays unique within 16 bits. Kinds and stations must not be
    // 0 when there are servers.
    server.KindID = KindId(i % sizes_.kinds);
    server.ServerID = static_cast<uint16_t>(i / sizes_.kinds + 1);
    server.StationID = static_cast<uint16_t>(i % sizes_.stations + 1);
    server.OnlineCount = (i * 37) % 500;
    std::snprintf(server.ServerName, sizeof server.ServerName, "Server %u", i);
    servers.push_back(server);
  }
  return servers;
}

std::string LargeCatalogue::InsertSql() const {
  std::string sql;
  {
    // Each block ends its Inserts before the next table begins, so the closing semicolon lands
    // ahead of the next INSERT.
    Inserts rows(sql, "GameTypeInfo", "TypeID, SortID, TypeName, Disabled");
    for (uint32_t t = 1; t <= sizes_.types; ++t)
      rows.Row(testtext::Printf("%u, %u, '游戏类型%u', 0", t, t, t));
  }
  {
    Inserts rows(sql, "GameKindInfo",
                 "KindID, TypeID, SortID, KindName, ProcessName, MaxVersion, Disabled");
    for (uint32_t k = 0; k < sizes_.kinds; ++k) {
      rows.Row(testtext::Printf("%u, %u, %u, '游戏%u', 'Game%u.exe', %u, 0", KindId(k),
                                k % sizes_.types + 1, k % 50, k, k, 16842753u + k));
    }
  }
  {
    // Station s belongs to kind s mod kinds; StationIDs are unique over all kinds.
    Inserts rows(sql, "GameStationInfo",
                 "KindID, StationID, JoinID, SortID, StationName, Disabled");
    for (uint32_t s = 1; s <= sizes_.stations; ++s) {
      rows.Row(
          testtext::Printf("%u, %u, 0, %u, '房间%u', 0", KindId(s % sizes_.kinds), s, s % 10, s));
    }
  }
  {
    Inserts rows(sql, "UserBuyRoom", "KindID, RoomID, UserID, Accounts, Overdue");
    for (uint32_t r = 0; r < sizes_.rooms; ++r) {
      rows.Row(testtext::Printf("%u, %u, %u, '玩家%u', %u", KindId(r % sizes_.kinds),
                                r / sizes_.kinds + 1, 100000 + r, r, r % 3));
    }
  }
  {
    Inserts rows(sql, "LobbysInfo", "LobbysID, Addr, Port, Name, TestVersion, Disabled");
    for (uint32_t l = 1; l <= sizes_.lobbies; ++l) {
      rows.Row(testtext::Printf("%u, '10.%u.%u.1', %u, '大厅%u', 0, 0", l, l / 256, l % 256,
                                9000 + l, l));
    }
  }
  {
    Inserts rows(sql, "RegionInfo", "RegionID, RegionName, LobbysID, TestVersion, Disabled");
    for (uint32_t r = 0; r < sizes_.regions; ++r) {
      // With no lobbies the modulus becomes 1, which avoids a division by zero and gives every
      // region LobbysID 1.
      rows.Row(testtext::Printf("%u, '区域%u', %u, 0, 0", RegionId(r), r,
                                r % (sizes_.lobbies ? sizes_.lobbies : 1) + 1));
    }
  }
  {
    Inserts rows(sql, "RegionTypeInfo", "RegionID, TypeID, SortID");
    for (uint32_t r = 0; r < sizes_.regions; ++r) {
      for (uint32_t i = 0; i < sizes_.typesPerRegion && i < sizes_.types; ++i) {
        rows.Row(testtext::Printf("%u, %u, %u", RegionId(r), (r + i * 11) % sizes_.types + 1, i));
      }
    }
  }
  {
    Inserts rows(sql, "RegionKindInfo", "RegionID, KindID, TypeID, SortID");
    for (uint32_t r = 0; r < sizes_.regions; ++r) {
      uint32_t sort = 0;
      for (uint16_t kind : RegionKinds(r)) {
        rows.Row(
            testtext::Printf("%u, %u, %u, %u", RegionId(r), kind, kind % sizes_.types + 1, sort++));
      }
    }
  }
  {
    Inserts rows(sql, "RegionStationInfo", "RegionID, StationID, SortID");
    for (uint32_t r = 0; r < sizes_.regions; ++r) {
      // Stopping at the station count keeps the steps from coming round to a station the region
      // already lists; 97 is prime, so this holds unless the count is a multiple of it.
      for (uint32_t i = 0; i < sizes_.stationsPerRegion && i < sizes_.stations; ++i) {
        rows.Row(
            testtext::Printf("%u, %u, %u", RegionId(r), (r * 3 + i * 97) % sizes_.stations + 1, i));
      }
    }
  }
  sql +=
      "INSERT INTO CatalogueVersion (VersionName, Version) VALUES ('Lobbys', 11), ('Region', "
      "12);\n";
  return sql;
}

}  // namespace dbtest
