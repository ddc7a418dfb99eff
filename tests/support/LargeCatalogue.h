// LargeCatalogue.h: a catalogue of the platform's nominal size, for load tests and
// benchmarks: SQL rows for db/schema.sql's tables, the servers a host would register,
// and what a correct load must then show.
//
// With the default sizes: 100 types, 1,000 kinds, 2,000 stations, 1,000 bought rooms,
// 500 regions each offering 5 types, 30 kinds and 20 stations, 500 lobbies, and 5,000
// servers spread over the kinds. Names are Chinese (UTF-8 in the database).

#ifndef SERVERLISTCENTER_TESTS_LARGECATALOGUE_H
#define SERVERLISTCENTER_TESTS_LARGECATALOGUE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ListRecords.h"

namespace dbtest {

struct CatalogueSizes {
  uint32_t types = 100;
  uint32_t kinds = 1000;
  uint32_t stations = 2000;
  uint32_t rooms = 1000;
  uint32_t regions = 500;
  uint32_t typesPerRegion = 5;
  uint32_t kindsPerRegion = 30;
  uint32_t stationsPerRegion = 20;
  uint32_t lobbies = 500;
  uint32_t servers = 5000;
};

class LargeCatalogue {
 public:
  explicit LargeCatalogue(const CatalogueSizes& sizes = CatalogueSizes());

  const CatalogueSizes& Sizes() const { return sizes_; }

  // INSERT statements for every table of db/schema.sql; run after the schema.
  std::string InsertSql() const;

  // The servers a host registers: KindIDs cycle over the kinds, online counts vary.
  std::vector<tagGameServer> Servers() const;

  // The KindIDs that region regionIndex (0-based) offers, and its RegionID.
  std::vector<uint16_t> RegionKinds(uint32_t regionIndex) const;
  static uint16_t RegionId(uint32_t regionIndex) { return static_cast<uint16_t>(regionIndex + 1); }
  static uint16_t KindId(uint32_t kindIndex) { return static_cast<uint16_t>(kindIndex + 1); }

 private:
  CatalogueSizes sizes_;
};

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_LARGECATALOGUE_H
