#include "SqliteBackend.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "SqlIdentifier.h"

namespace corvath {

namespace {

// The file name handed to SQLite. SQLite gives some names a meaning of their own (an
// empty name or ":memory:" is a fresh database, a name beginning with "file:" is a URI
// that may pick another mode or file); the caller means a file, so such a name is made a
// path relative to the working directory.
std::string PlainFileName(const std::string& path) {
  if (path == ":memory:" || path.compare(0, 5, "file:") == 0) return "./" + path;
  return path;
}

ValueKind KindOf(int type) {
  switch (type) {
    case SQLITE_NULL:
      return ValueKind::Null;
    case SQLITE_INTEGER:
      return ValueKind::Integer;
    case SQLITE_FLOAT:
      return ValueKind::Real;
    case SQLITE_TEXT:
      return ValueKind::Text;
    default:
      return ValueKind::Other;
  }
}

}  // namespace

SqliteBackend::SqliteBackend(std::string path) : path_(std::move(path)) {}

SqliteBackend::~SqliteBackend() {
  Finish();
  sqlite3_close(db_);
}

bool SqliteBackend::Open(std::string& reason) {
  if (path_.empty()) {
    reason = "no SQLite database file was given";
    return false;
  }
  sqlite3* db = nullptr;
  // One component is used by one thread at a time, so SQLite's own locking is not needed.
  int rc = sqlite3_open_v2(PlainFileName(path_).c_str(), &db,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    // Opening reads nothing; reading the schema tells a database from any other file.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    reason = "cannot open the SQLite database file \"" + path_ +
             "\": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return false;
  }
  // A writer elsewhere may hold the file for a moment; wait for it rather than fail.
  sqlite3_busy_timeout(db, 5000);
  db_ = db;
  return true;
}

std::string SqliteBackend::Describe() const { return "the SQLite database file \"" + path_ + "\""; }

void SqliteBackend::Fail(const std::string& what) const {
  throw Failure{what + " in " + Describe() + ": " + sqlite3_errmsg(db_)};
}

bool SqliteBackend::Start(const std::string& procedure) {
  procedure_ = procedure;
  std::string sql = "SELECT * FROM " + QuotedIdentifier(procedure);
  sqlite3_stmt* statement = nullptr;
  int rc =
      sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    std::string message = sqlite3_errmsg(db_);
    if (message.compare(0, 14, "no such table:") == 0) {
      throw Failure{"procedure \"" + procedure + "\" does not exist in " + Describe()};
    }
    throw Failure{"procedure \"" + procedure + "\" cannot be run in " + Describe() + ": " +
                  message};
  }
  result_ = statement;
  return Step();
}

bool SqliteBackend::Step() {
  int rc = sqlite3_step(result_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("reading the rows of procedure \"" + procedure_ + "\" failed");
}

void SqliteBackend::Finish() {
  sqlite3_finalize(result_);
  result_ = nullptr;
}

size_t SqliteBackend::ColumnCount() const {
  return static_cast<size_t>(sqlite3_column_count(result_));
}

const char* SqliteBackend::ColumnName(size_t column) const {
  const char* name = sqlite3_column_name(result_, static_cast<int>(column));
  return name != nullptr ? name : "";
}

// Each read takes the value once and asks the value, not the statement, about it: every
// sqlite3_column_ call pays for its own checks.
ValueKind SqliteBackend::IntegerValue(size_t column, int64_t& value, bool& fits) {
  sqlite3_value* cell = sqlite3_column_value(result_, static_cast<int>(column));
  int type = sqlite3_value_type(cell);
  if (type == SQLITE_INTEGER) {
    value = sqlite3_value_int64(cell);
    fits = true;  // SQLite integers are 64-bit
  }
  return KindOf(type);
}

ValueKind SqliteBackend::TextValue(size_t column, TextView& text) {
  sqlite3_value* cell = sqlite3_column_value(result_, static_cast<int>(column));
  int type = sqlite3_value_type(cell);
  if (type == SQLITE_INTEGER) {
    // Asking SQLite for the text would change the value's type for later reads.
    sqlite3_snprintf(sizeof number_, number_, "%lld",
                     static_cast<long long>(sqlite3_value_int64(cell)));
    text = TextView{number_, std::strlen(number_)};
  } else if (type != SQLITE_NULL) {
    const unsigned char* data = sqlite3_value_text(cell);
    int length = sqlite3_value_bytes(cell);
    text = data != nullptr
               ? TextView{reinterpret_cast<const char*>(data), static_cast<size_t>(length)}
               : TextView{"", 0};
  }
  return KindOf(type);
}

}  // namespace corvath
