// ProcedureColumns.h: the eleven stored procedures of the catalogue as a load reads them,
// written down once. For each procedure: its name, its result columns in reading order,
// the reader (and so the width) each column is read with, the field of the row record
// the value lands in, and the columns that make a row's key. ReadColumn below is the one
// place that reads a column with its width.
//
// The list center's loaders (Loaders.cpp) and the host tool's check both work from this
// table, so the check reads every row exactly as a load does. The tool links none of the
// component's code; this header is data and one inline reader, and includes nothing but
// the public headers, so that the includes still point one way (the tool includes it, it
// includes nothing of the component or the tool).
//
// The SQL that serves the procedures (db/) is written apart, for the engines to run.

#ifndef SERVERLISTCENTER_DATABASE_PROCEDURECOLUMNS_H
#define SERVERLISTCENTER_DATABASE_PROCEDURECOLUMNS_H

#include <cstddef>
#include <cstdint>

#include "IDataBase.h"
#include "ListRecords.h"

namespace slc {

// The IDataBase reader a column is read with, which fixes how wide its value is.
enum class Reader : uint8_t {
  kWord,  // ReadWord: 16 bits
  kLong,  // ReadLong: 32 bits
  kByte,  // ReadByte: 8 bits
  kText,  // ReadText with the size of the whole field, its NUL included
};

struct Column {
  const char* name;  // the result column, named like the record field it fills
  Reader reader;
  uint32_t width;   // bytes of the field: 2, 4 or 1 for numbers, the whole field for a text
  uint32_t offset;  // where the field lies in the row record
  bool key;         // one of the columns whose values make a row's key
};

// One procedure and its row record. A load zeroes the record once, before the first row,
// and reads every column of each row into it in the order given.
struct Procedure {
  const char* name;
  const Column* columns;
  uint32_t columnCount;
  uint32_t recordSize;  // bytes of the row record
  // A version number: one value read straight after Execute, without a test for a row,
  // instead of a loop over rows.
  bool version;

  constexpr const Column* begin() const { return columns; }
  constexpr const Column* end() const { return columns + columnCount; }
};

// A procedure whose row record is Record, so that a loader cannot read it into another.
template <class Record>
struct ProcedureOf : Procedure {};

template <class Record, size_t N>
constexpr ProcedureOf<Record> RowsOf(const char* name, const Column (&columns)[N]) {
  return {{name, columns, static_cast<uint32_t>(N), static_cast<uint32_t>(sizeof(Record)), false}};
}

namespace procedure_columns {

constexpr bool kKey = true;
constexpr bool kValue = false;

// The column name, read into the field of Record (which may be a member of a member).
#define SLC_COLUMN(name, Record, field, reader, key)                                  \
  ::slc::Column {                                                                     \
    name, ::slc::Reader::reader,                                                      \
        static_cast<uint32_t>(sizeof(static_cast<Record*>(nullptr)->field)),          \
        static_cast<uint32_t>(offsetof(Record, field)), ::slc::procedure_columns::key \
  }

inline constexpr Column kTypeInfo[] = {
    SLC_COLUMN("TypeID", tagGameType, TypeID, kWord, kKey),
    SLC_COLUMN("SortID", tagGameType, SortID, kWord, kValue),
    SLC_COLUMN("TypeName", tagGameType, TypeName, kText, kValue),
};
inline constexpr Column kKindInfo[] = {
    SLC_COLUMN("TypeID", tagGameKind, TypeID, kWord, kValue),
    SLC_COLUMN("KindID", tagGameKind, KindID, kWord, kKey),
    SLC_COLUMN("SortID", tagGameKind, SortID, kWord, kValue),
    SLC_COLUMN("MaxVersion", tagGameKind, MaxVersion, kLong, kValue),
    SLC_COLUMN("KindName", tagGameKind, KindName, kText, kValue),
    SLC_COLUMN("ProcessName", tagGameKind, ProcessName, kText, kValue),
};
inline constexpr Column kStationInfo[] = {
    SLC_COLUMN("SortID", tagGameStation, SortID, kWord, kValue),
    SLC_COLUMN("KindID", tagGameStation, KindID, kWord, kKey),
    SLC_COLUMN("JoinID", tagGameStation, JoinID, kWord, kValue),
    SLC_COLUMN("StationID", tagGameStation, StationID, kWord, kKey),
    SLC_COLUMN("StationName", tagGameStation, StationName, kText, kValue),
};
inline constexpr Column kUserBuyRoom[] = {
    SLC_COLUMN("KindID", tagUserBuyRoom, KindID, kWord, kKey),
    SLC_COLUMN("RoomID", tagUserBuyRoom, RoomID, kWord, kKey),
    SLC_COLUMN("UserID", tagUserBuyRoom, UserID, kLong, kValue),
    SLC_COLUMN("Overdue", tagUserBuyRoom, Overdue, kLong, kValue),
    SLC_COLUMN("Accounts", tagUserBuyRoom, Accounts, kText, kValue),
};
// A version procedure's one value goes straight into the center's 32-bit number.
inline constexpr Column kVersion[] = {{"Version", Reader::kLong, 4, 0, kValue}};
inline constexpr Column kRegion[] = {
    SLC_COLUMN("RegionID", tagRegion, RegionID, kWord, kKey),
    SLC_COLUMN("TestVersion", tagRegion, TestVersion, kByte, kValue),
    SLC_COLUMN("LobbysID", tagRegion, LobbysID, kLong, kValue),
    SLC_COLUMN("RegionName", tagRegion, RegionName, kText, kValue),
};
// A region's rows name an entry of the center's lists; the rest of the entry comes from
// the center (Loaders.h), not from columns.
inline constexpr Column kRegionTypeInfo[] = {
    SLC_COLUMN("RegionID", tagRegionGameType, RegionID, kWord, kKey),
    SLC_COLUMN("TypeID", tagRegionGameType, GameType.TypeID, kWord, kKey),
    SLC_COLUMN("SortID", tagRegionGameType, GameType.SortID, kWord, kValue),
};
inline constexpr Column kRegionKindInfo[] = {
    SLC_COLUMN("RegionID", tagRegionGameKind, RegionID, kWord, kKey),
    SLC_COLUMN("TypeID", tagRegionGameKind, GameKind.TypeID, kWord, kValue),
    SLC_COLUMN("KindID", tagRegionGameKind, GameKind.KindID, kWord, kKey),
    SLC_COLUMN("SortID", tagRegionGameKind, GameKind.SortID, kWord, kValue),
};
inline constexpr Column kRegionStationInfo[] = {
    SLC_COLUMN("RegionID", tagRegionGameStation, RegionID, kWord, kKey),
    SLC_COLUMN("StationID", tagRegionGameStation, GameStation.StationID, kWord, kKey),
    SLC_COLUMN("SortID", tagRegionGameStation, GameStation.SortID, kWord, kValue),
};
inline constexpr Column kLobbys[] = {
    SLC_COLUMN("LobbysID", tagLobbys, LobbysID, kLong, kKey),
    SLC_COLUMN("Addr", tagLobbys, Addr, kText, kValue),
    SLC_COLUMN("Port", tagLobbys, Port, kWord, kValue),
    SLC_COLUMN("Name", tagLobbys, Name, kText, kValue),
    SLC_COLUMN("TestVersion", tagLobbys, TestVersion, kByte, kValue),
};

#undef SLC_COLUMN

}  // namespace procedure_columns

inline constexpr ProcedureOf<tagGameType> kLoadTypeInfo =
    RowsOf<tagGameType>("GSP_GP_LoadTypeInfo", procedure_columns::kTypeInfo);
inline constexpr ProcedureOf<tagGameKind> kLoadKindInfo =
    RowsOf<tagGameKind>("GSP_GP_LoadKindInfo", procedure_columns::kKindInfo);
inline constexpr ProcedureOf<tagGameStation> kLoadStationInfo =
    RowsOf<tagGameStation>("GSP_GP_LoadStationInfo", procedure_columns::kStationInfo);
inline constexpr ProcedureOf<tagUserBuyRoom> kLoadUserBuyRoom =
    RowsOf<tagUserBuyRoom>("GSP_GP_LoadUserBuyRoom", procedure_columns::kUserBuyRoom);
inline constexpr ProcedureOf<uint32_t> kLoadRegionVersion = {
    {"GSP_GP_LoadRegionVersion", procedure_columns::kVersion, 1, sizeof(uint32_t), true}};
inline constexpr ProcedureOf<tagRegion> kLoadRegion =
    RowsOf<tagRegion>("GSP_GP_LoadRegion", procedure_columns::kRegion);
inline constexpr ProcedureOf<tagRegionGameType> kLoadRegionTypeInfo =
    RowsOf<tagRegionGameType>("GSP_GP_LoadRegionTypeInfo", procedure_columns::kRegionTypeInfo);
inline constexpr ProcedureOf<tagRegionGameKind> kLoadRegionKindInfo =
    RowsOf<tagRegionGameKind>("GSP_GP_LoadRegionKindInfo", procedure_columns::kRegionKindInfo);
inline constexpr ProcedureOf<tagRegionGameStation> kLoadRegionStationInfo =
    RowsOf<tagRegionGameStation>("GSP_GP_LoadRegionStationInfo",
                                 procedure_columns::kRegionStationInfo);
inline constexpr ProcedureOf<uint32_t> kLoadLobbysVersion = {
    {"GSP_GP_LoadLobbysVersion", procedure_columns::kVersion, 1, sizeof(uint32_t), true}};
inline constexpr ProcedureOf<tagLobbys> kLoadLobbys =
    RowsOf<tagLobbys>("GSP_GP_LoadLobbys", procedure_columns::kLobbys);

// The eleven in the order a load runs them.
inline constexpr const Procedure* kProceduresInLoadOrder[] = {
    &kLoadTypeInfo,          &kLoadKindInfo,      &kLoadStationInfo,    &kLoadUserBuyRoom,
    &kLoadRegionVersion,     &kLoadRegion,        &kLoadRegionTypeInfo, &kLoadRegionKindInfo,
    &kLoadRegionStationInfo, &kLoadLobbysVersion, &kLoadLobbys};

// Every column's width is its reader's, and every field lies inside its record.
constexpr bool ColumnsFitTheirRecords() {
  for (const Procedure* procedure : kProceduresInLoadOrder) {
    for (const Column& column : *procedure) {
      const uint32_t readerWidth = column.reader == Reader::kWord   ? 2
                                   : column.reader == Reader::kLong ? 4
                                   : column.reader == Reader::kByte ? 1
                                                                    : column.width;
      if (column.width != readerWidth || column.width == 0) return false;
      if (column.offset + column.width > procedure->recordSize) return false;
    }
  }
  return true;
}
static_assert(ColumnsFitTheirRecords(), "a column's reader does not match its field");

// Reads the column of the current row into its field of record, as a load does: a number
// with its reader, a text cut to its field. Throws what the database throws (IADOError*).
// REQUIRES: record is the row record of the column's procedure.
inline void ReadColumn(IDataBase& database, const Column& column, void* record) {
  unsigned char* field = static_cast<unsigned char*>(record) + column.offset;
  switch (column.reader) {
    case Reader::kWord: database.ReadWord(column.name, *reinterpret_cast<uint16_t*>(field)); return;
    case Reader::kLong: database.ReadLong(column.name, *reinterpret_cast<uint32_t*>(field)); return;
    case Reader::kByte: database.ReadByte(column.name, *reinterpret_cast<uint8_t*>(field)); return;
    case Reader::kText:
      database.ReadText(column.name, reinterpret_cast<char*>(field), column.width);
      return;
  }
}

// The number that ReadColumn left in the field of a number column.
// REQUIRES: column is not a text.
inline uint32_t NumberIn(const Column& column, const void* record) {
  const unsigned char* field = static_cast<const unsigned char*>(record) + column.offset;
  switch (column.reader) {
    case Reader::kWord: return *reinterpret_cast<const uint16_t*>(field);
    case Reader::kLong: return *reinterpret_cast<const uint32_t*>(field);
    case Reader::kByte: return *field;
    case Reader::kText: break;
  }
  return 0;
}

}  // namespace slc

#endif  // SERVERLISTCENTER_DATABASE_PROCEDURECOLUMNS_H
