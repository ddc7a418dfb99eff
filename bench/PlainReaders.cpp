/*
 * Loads one catalogue of game types, kinds, stations, rooms, regions and lobbies from SQLite,
 * PostgreSQL or an ODBC connection into plain fixed-size records. Each public reader opens a
 * source on its stack and hands it to one shared template, which runs the procedures in turn,
 * walks their rows and copies columns by position. The sources share no base class; the template
 * relies only on their matching Query, Next, Int and Text. A source holds one statement or result
 * at a time, so a row must be copied out before the next Query. Failures surface as
 * std::runtime_error.
 */
#include "PlainReaders.h"

#include <iconv.h>
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

// Copies a text into a fixed field, NUL-terminated, converting it to GBK when asked.
class TextField {
 public:
  explicit TextField(TextCopy copy) : copy_(copy) {
    if (copy_ == TextCopy::kGbk) {
      // iconv_open takes the target encoding first and the source second. A throw here skips the
      // destructor, so the invalid descriptor is never closed.
      descriptor_ = iconv_open("CP936", "UTF-8");
      if (descriptor_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no iconv to CP936");
    }
  }
  ~TextField() {
    if (copy_ == TextCopy::kGbk) iconv_close(descriptor_);
  }
  // A copy would share the descriptor and close it twice.
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // N is deduced from the array itself, so the capacity cannot disagree with the field. At most N
  // - 1 bytes of text are stored, and longer text is cut.
  template <size_t N>
  void Copy(char (&field)[N], const char* text, size_t length) {
    size_t ascii = 0;
    while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    // ASCII bytes are the same in UTF-8 and GBK, so such text skips iconv even when conversion is
    // asked for. With N = 8 and length = 10, seven bytes are copied and the NUL goes into
    // field[7].
    if (copy_ == TextCopy::kRaw || ascii == length) {
      const size_t n = length < N - 1 ? length : N - 1;
      std::memcpy(field, text, n);
      field[n] = '\0';
      return;
    }
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* out = field;
    // One byte is held back for the NUL, which is written after the loop whatever ended it.
    size_t outLeft = N - 1;
    // The descriptor serves many fields, and an earlier text may have stopped part way, so its
    // conversion state is reset first.
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    // iconv advances the four cursors itself, so after an error the loop resumes exactly where
    // conversion stopped.
    while (inLeft > 0 && iconv(descriptor_, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
      if (errno != EILSEQ && errno != EINVAL) break;  // E2BIG: the field is full
      if (outLeft == 0) break;
      *out++ = '?';
      --outLeft;
      // The first byte is always skipped, which guarantees progress; continuation bytes (10xxxxxx)
      // go with it. A four-byte character F0 9F 98 80 that GBK lacks thus gives a single question
      // mark, while a stray FF before the letter b skips only itself, as b is no continuation
      // byte.
      do {  // past the character GBK lacks (or the stray byte)
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    *out = '\0';
  }

 private:
  TextCopy copy_;
  // Holds an open descriptor only when copy_ is kGbk, so the destructor tests the same condition.
  iconv_t descriptor_{};
};

// Runs procedure through source and appends one record per row, filled by fill(record).
template <class Source, class Record, class Fill>
void ReadRows(Source& source, const char* procedure, std::vector<Record>& rows, Fill fill) {
  source.Query(procedure);
  while (source.Next()) {
    // A fresh record per row keeps fields that fill does not set from carrying over values of the
    // previous row.
    Record record{};
    fill(record);
    rows.push_back(record);
  }
}

// The first column of the first row of procedure, or 0 for an empty result.
template <class Source>
uint32_t ReadVersion(Source& source, const char* procedure) {
  source.Query(procedure);
  // Only one row is fetched; any others are dropped by the next Query. A NULL version also reads
  // as 0, just like an empty result.
  return source.Next() ? static_cast<uint32_t>(source.Int(0)) : 0;
}

// Reads the eleven procedures through Source, which runs one procedure with Query and
// walks its rows with Next, Int(column) and Text(column, length).
template <class Source>
void ReadCatalogue(Source& s, TextCopy copy, PlainCatalogue& c) {
  TextField text(copy);
  // The casts keep only the low bits: a column value of 70000 becomes 4464 as a word.
  auto word = [&s](int column) { return static_cast<uint16_t>(s.Int(column)); };
  auto dword = [&s](int column) { return static_cast<uint32_t>(s.Int(column)); };
  auto byte = [&s](int column) { return static_cast<uint8_t>(s.Int(column)); };
  // The pointer from Text may be valid only until the next call on the source, so the bytes are
  // copied into the record at once.
  auto copyText = [&s, &text](int column, auto& field) {
    size_t length = 0;
    const char* t = s.Text(column, length);
    text.Copy(field, t, length);
  };
  // ReadRows appends, so old rows must go first. If a later query throws, the catalogue keeps the
  // part read so far; a failed connection or iconv_open happens before this and leaves it
  // untouched.
  c.Clear();
  // Column numbers here and below are zero-based positions in the result, so reordering a
  // procedure's columns means changing its lambda too.
  ReadRows(s, "GSP_GP_LoadTypeInfo", c.types, [&](tagGameType& r) {
    r.TypeID = word(0), r.SortID = word(1);
    copyText(2, r.TypeName);
  });
  ReadRows(s, "GSP_GP_LoadKindInfo", c.kinds, [&](tagGameKind& r) {
    r.TypeID = word(0), r.KindID = word(1), r.SortID = word(2), r.MaxVersion = dword(3);
    copyText(4, r.KindName);
    copyText(5, r.ProcessName);
  });
  ReadRows(s, "GSP_GP_LoadStationInfo", c.stations, [&](tagGameStation& r) {
    r.SortID = word(0), r.KindID = word(1), r.JoinID = word(2), r.StationID = word(3);
    copyText(4, r.StationName);
  });
  ReadRows(s, "GSP_GP_LoadUserBuyRoom", c.rooms, [&](tagUserBuyRoom& r) {
    r.KindID = word(0), r.RoomID = word(1), r.UserID = dword(2), r.Overdue = dword(3);
    copyText(4, r.Accounts);
  });
  c.regionVersion = ReadVersion(s, "GSP_GP_LoadRegionVersion");
  ReadRows(s, "GSP_GP_LoadRegion", c.regions, [&](tagRegion& r) {
    r.RegionID = word(0), r.TestVersion = byte(1), r.LobbysID = dword(2);
    copyText(3, r.RegionName);
  });
  ReadRows(s, "GSP_GP_LoadRegionTypeInfo", c.regionTypes, [&](tagRegionGameType& r) {
    r.RegionID = word(0), r.GameType.TypeID = word(1), r.GameType.SortID = word(2);
  });
  ReadRows(s, "GSP_GP_LoadRegionKindInfo", c.regionKinds, [&](tagRegionGameKind& r) {
    r.RegionID = word(0), r.GameKind.TypeID = word(1), r.GameKind.KindID = word(2),
    r.GameKind.SortID = word(3);
  });
  ReadRows(s, "GSP_GP_LoadRegionStationInfo", c.regionStations, [&](tagRegionGameStation& r) {
    r.RegionID = word(0), r.GameStation.StationID = word(1), r.GameStation.SortID = word(2);
  });
  c.lobbysVersion = ReadVersion(s, "GSP_GP_LoadLobbysVersion");
  ReadRows(s, "GSP_GP_LoadLobbys", c.lobbys, [&](tagLobbys& r) {
    r.LobbysID = dword(0), r.Port = word(2), r.TestVersion = byte(4);
    copyText(1, r.Addr);
    copyText(3, r.Name);
  });
  // Releases the last statement or result now instead of leaving it to the source's destructor.
  s.Query(nullptr);
}

class SqliteSource {
 public:
  explicit SqliteSource(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // The message belongs to the handle, so it is copied before closing. SQLite usually returns
      // a handle even when opening fails, and the destructor does not run after this throw.
      std::string message = sqlite3_errmsg(db_);
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
  }
  ~SqliteSource() {
    // Statements must be finalized before the connection, or sqlite3_close refuses with
    // SQLITE_BUSY. Finalizing null does nothing.
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  // Runs SELECT * FROM "procedure"; null only finishes the last statement.
  void Query(const char* procedure) {
    sqlite3_finalize(statement_);
    // Cleared so that neither a later Query nor the destructor finalizes the same statement again.
    statement_ = nullptr;
    if (procedure == nullptr) return;
    const std::string sql = std::string("SELECT * FROM \"") + procedure + "\"";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  bool Next() {
    const int step = sqlite3_step(statement_);
    if (step != SQLITE_ROW && step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return step == SQLITE_ROW;
  }
  int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
  const char* Text(int column, size_t& length) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The size is asked for after the text, since fetching the text may convert the value. A NULL
    // column gives size 0 and an empty string.
    length = static_cast<size_t>(sqlite3_column_bytes(statement_, column));
    return text != nullptr ? text : "";
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// PQexec brings the whole result to the client, so Next only moves an index and errors appear in
// Query.
class PostgresSource {
 public:
  explicit PostgresSource(const PostgresParameters& p) {
    // Entries pair up by position with values, and both arrays end with a null pointer. hostaddr
    // takes a numeric IP address, not a host name.
    const char* keys[] = {"hostaddr",        "port", "dbname", "user", "password",
                          "connect_timeout", nullptr};
    const char* values[] = {p.host.c_str(), p.port.c_str(),     p.database.c_str(),
                            p.user.c_str(), p.password.c_str(), "5",
                            nullptr};
    connection_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection_) != CONNECTION_OK) {
      std::string message = PQerrorMessage(connection_);
      PQfinish(connection_);
      throw std::runtime_error("cannot connect: " + message);
    }
  }
  ~PostgresSource() {
    PQclear(result_);
    PQfinish(connection_);
  }
  void Query(const char* procedure) {
    PQclear(result_);
    result_ = nullptr;
    if (procedure == nullptr) return;
    const std::string sql = std::string("SELECT * FROM \"") + procedure + "\"()";
    result_ = PQexec(connection_, sql.c_str());
    // This also covers a null result from PQexec, which libpq reports as a fatal error status.
    if (PQresultStatus(result_) != PGRES_TUPLES_OK) {
      throw std::runtime_error(PQresultErrorMessage(result_));
    }
    rows_ = PQntuples(result_);
    // Starts before the first row: with two rows, Next moves to 0, then 1, then reaches 2 and
    // returns false.
    row_ = -1;
  }
  bool Next() { return ++row_ < rows_; }
  // Values arrive as text. A NULL comes back as an empty string, which strtoll turns into 0.
  int64_t Int(int column) { return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10); }
  const char* Text(int column, size_t& length) {
    length = static_cast<size_t>(PQgetlength(result_, row_, column));
    return PQgetvalue(result_, row_, column);
  }

 private:
  PGconn* connection_ = nullptr;
  PGresult* result_ = nullptr;
  int rows_ = 0;
  int row_ = -1;
};

class OdbcSource {
 public:
  explicit OdbcSource(const std::string& connection) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
    // The ODBC version must be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
    // The driver manager takes a non-const buffer, hence the local copy.
    std::string text = connection;
    SQLRETURN rc = SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) Fail("cannot connect", SQL_HANDLE_DBC, connection_);
    connected_ = true;
    SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_);
  }
  ~OdbcSource() {
    // Handles are released from child to parent, and disconnecting has to come before the
    // connection handle is freed.
    if (statement_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    if (connected_) SQLDisconnect(connection_);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
  }
  void Query(const char* procedure) {
    // Closes the open cursor but keeps the statement handle, so one handle serves each query in
    // turn.
    SQLFreeStmt(statement_, SQL_CLOSE);
    if (procedure == nullptr) return;
    std::string sql = std::string("{CALL \"") + procedure + "\"}";
    SQLRETURN rc = SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) Fail(procedure, SQL_HANDLE_STMT, statement_);
  }
  bool Next() {
    SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) Fail("fetch", SQL_HANDLE_STMT, statement_);
    return true;
  }
  int64_t Int(int column) {
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    // ODBC columns count from 1, while the callers count from 0.
    SQLGetData(statement_, static_cast<SQLUSMALLINT>(column + 1), SQL_C_SBIGINT, &value, 0,
               &indicator);
    return indicator == SQL_NULL_DATA ? 0 : value;
  }
  // Catalogue texts fit their fields, so one buffer of a field's largest size is enough.
  const char* Text(int column, size_t& length) {
    SQLLEN indicator = 0;
    SQLGetData(statement_, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, text_, sizeof text_,
               &indicator);
    // The indicator reports the full length, even if the text was cut to fit: 300 gives a length
    // of 255 here. Negative values, such as SQL_NULL_DATA, count as empty text.
    length = indicator < 0 ? 0 : std::min(static_cast<size_t>(indicator), sizeof text_ - 1);
    if (indicator < 0) text_[0] = '\0';
    return text_;
  }

 private:
  [[noreturn]] static void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(message));
  }

  SQLHENV environment_ = nullptr;
  SQLHDBC connection_ = nullptr;
  SQLHSTMT statement_ = nullptr;
  bool connected_ = false;
  // Overwritten by each Text call, so an earlier returned pointer then shows the new column.
  char text_[256];
};

}  // namespace

// A list added to the catalogue must be cleared here too, or a second read appends to the first.
// The vectors keep their capacity for reuse.
void PlainCatalogue::Clear() {
  types.clear();
  kinds.clear();
  stations.clear();
  rooms.clear();
  lobbys.clear();
  regions.clear();
  regionTypes.clear();
  regionKinds.clear();
  regionStations.clear();
  lobbysVersion = regionVersion = 0;
}

// Counts list rows only; the two version numbers are left out.
size_t PlainCatalogue::Rows() const {
  return types.size() + kinds.size() + stations.size() + rooms.size() + lobbys.size() +
         regions.size() + regionTypes.size() + regionKinds.size() + regionStations.size();
}

// The source lives for this call only, so every read opens and closes its own connection; the
// other two readers work alike.
void ReadSqliteCatalogue(const std::string& path, TextCopy copy, PlainCatalogue& catalogue) {
  SqliteSource source(path);
  ReadCatalogue(source, copy, catalogue);
}

void ReadPostgresCatalogue(const PostgresParameters& parameters, TextCopy copy,
                           PlainCatalogue& catalogue) {
  PostgresSource source(parameters);
  ReadCatalogue(source, copy, catalogue);
}

void ReadOdbcCatalogue(const std::string& connection, TextCopy copy, PlainCatalogue& catalogue) {
  OdbcSource source(connection);
  ReadCatalogue(source, copy, catalogue);
}

}  // namespace bench
