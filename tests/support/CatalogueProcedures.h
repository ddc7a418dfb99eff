// CatalogueProcedures.h: the eleven procedures of the catalogue as the loaders read
// them: each one's columns in reading order with the reader and width each is read
// with, and how many rows the sample of db/ gives. Tests that check or break the
// procedures take their names and columns from here.
//
// An independent reference, written out on purpose apart from the loaders' own table
// (src/database/ProcedureColumns.h) and never derived from it: a change to that table
// that these tests did not expect fails them instead of passing along unseen.

#ifndef SERVERLISTCENTER_TESTS_CATALOGUEPROCEDURES_H
#define SERVERLISTCENTER_TESTS_CATALOGUEPROCEDURES_H

#include <cstddef>
#include <vector>

namespace dbtest {

enum class Reader { Word, Long, Byte, Text32, Text64 };

struct ColumnSpec {
  const char* name;
  Reader reader;
};

// Every procedure, its columns in the order the loaders read them, and the sample's rows.
struct ProcedureSpec {
  const char* name;
  std::vector<ColumnSpec> columns;
  size_t sampleRows;
};

inline const std::vector<ProcedureSpec>& Procedures() {
  static const std::vector<ProcedureSpec> procedures = {
      {"GSP_GP_LoadTypeInfo",
       {{"TypeID", Reader::Word}, {"SortID", Reader::Word}, {"TypeName", Reader::Text32}},
       4},
      {"GSP_GP_LoadKindInfo",
       {{"TypeID", Reader::Word},
        {"KindID", Reader::Word},
        {"SortID", Reader::Word},
        {"MaxVersion", Reader::Long},
        {"KindName", Reader::Text32},
        {"ProcessName", Reader::Text32}},
       12},
      {"GSP_GP_LoadStationInfo",
       {{"SortID", Reader::Word},
        {"KindID", Reader::Word},
        {"JoinID", Reader::Word},
        {"StationID", Reader::Word},
        {"StationName", Reader::Text32}},
       13},
      {"GSP_GP_LoadUserBuyRoom",
       {{"KindID", Reader::Word},
        {"RoomID", Reader::Word},
        {"UserID", Reader::Long},
        {"Overdue", Reader::Long},
        {"Accounts", Reader::Text32}},
       7},
      {"GSP_GP_LoadLobbysVersion", {{"Version", Reader::Long}}, 1},
      {"GSP_GP_LoadLobbys",
       {{"LobbysID", Reader::Long},
        {"Addr", Reader::Text64},
        {"Port", Reader::Word},
        {"Name", Reader::Text32},
        {"TestVersion", Reader::Byte}},
       3},
      {"GSP_GP_LoadRegionVersion", {{"Version", Reader::Long}}, 1},
      {"GSP_GP_LoadRegion",
       {{"RegionID", Reader::Word},
        {"TestVersion", Reader::Byte},
        {"LobbysID", Reader::Long},
        {"RegionName", Reader::Text32}},
       3},
      {"GSP_GP_LoadRegionTypeInfo",
       {{"RegionID", Reader::Word}, {"TypeID", Reader::Word}, {"SortID", Reader::Word}},
       9},
      {"GSP_GP_LoadRegionKindInfo",
       {{"RegionID", Reader::Word},
        {"TypeID", Reader::Word},
        {"KindID", Reader::Word},
        {"SortID", Reader::Word}},
       15},
      {"GSP_GP_LoadRegionStationInfo",
       {{"RegionID", Reader::Word}, {"StationID", Reader::Word}, {"SortID", Reader::Word}},
       14},
  };
  return procedures;
}

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_CATALOGUEPROCEDURES_H
