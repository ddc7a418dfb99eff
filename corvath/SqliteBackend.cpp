#include "SqliteBackend.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ErrorText.h"
#include "Settings.h"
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

// The longest a connection waits for a lock that another connection holds, in ms: a
// writer updating the catalogue holds it for a moment. The wait never outlasts the time
// limit of a procedure.
constexpr int kLockWaitMs = 5000;

// How many virtual machine instructions SQLite runs between two looks at the clock.
constexpr int kProgressInstructions = 1000;

// The file that path names when a relative path is taken in directory (when set). A path
// with a root (absolute, or on Windows a drive or a leading separator) stands as it is.
std::string Located(const std::string& path, const std::string& directory) {
  if (directory.empty() || path.empty() || std::filesystem::u8path(path).has_root_path()) {
    return path;
  }
  const char last = directory.back();
  bool separated = last == '/';
#if defined(_WIN32)
  separated = separated || last == '\\';
#endif
  return separated ? directory + path : directory + "/" + path;
}

// What kind of thing other than a regular file the path names, or empty when it is a
// regular file (or a link to one) or when its kind cannot be told: SQLite then says
// what is wrong. A FIFO would block SQLite's open forever and a device or a directory
// would be read as an empty database. The check and SQLite's open are two steps; a file
// replaced between them by something else is not caught.
std::string NotARegularFile(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::u8path(path), error);
  switch (status.type()) {
    case std::filesystem::file_type::regular: return "";
    case std::filesystem::file_type::not_found: return "there is no such file";
    case std::filesystem::file_type::directory: return "it is a directory";
    case std::filesystem::file_type::fifo: return "it is a FIFO (named pipe)";
    case std::filesystem::file_type::character: return "it is a character device";
    case std::filesystem::file_type::block: return "it is a block device";
    case std::filesystem::file_type::socket: return "it is a socket";
    case std::filesystem::file_type::none:
      return "";  // status could not be read (say, no permission): SQLite reports it
    default: return "it is not a regular file";
  }
}

// The files that SQLite keeps beside a database in write-ahead-log mode, the index first.
// A reader makes them when they are not there, even a read-only one.
constexpr const char* kLogSuffixes[] = {"-shm", "-wal"};

// Whether each of them is there.
struct LogFiles {
  bool there[2];
};

LogFiles FindLogFiles(const std::string& file) {
  LogFiles found{};
  for (int i = 0; i < 2; ++i) {
    std::error_code error;
    found.there[i] =
        std::filesystem::exists(std::filesystem::u8path(file + kLogSuffixes[i]), error);
  }
  return found;
}

// After an open that failed: removes the log files that the open made and left empty. On a
// disk that is full SQLite makes them and then cannot grow them. A file that was there
// before is another connection's, and so is one that holds anything: an index in use holds
// at least 32 KiB, and a log is given up only with its index.
void RemoveEmptyLogFilesMade(const std::string& file, const LogFiles& before) {
  const std::uintmax_t kIndexInUse = 32 * 1024;
  for (int i = 0; i < 2; ++i) {
    if (before.there[i]) return;
    const std::filesystem::path path = std::filesystem::u8path(file + kLogSuffixes[i]);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) continue;  // not made
    if (size >= (i == 0 ? kIndexInUse : 1)) return;
    std::filesystem::remove(path, error);
  }
}

ValueKind KindOf(int type) {
  switch (type) {
    case SQLITE_NULL: return ValueKind::Null;
    case SQLITE_INTEGER: return ValueKind::Integer;
    case SQLITE_FLOAT: return ValueKind::Real;
    case SQLITE_TEXT: return ValueKind::Text;
    default: return ValueKind::Other;
  }
}

}  // namespace

SqliteBackend::SqliteBackend(const std::string& path, const std::string& directory)
    : path_(Located(path, directory)) {}

SqliteBackend::~SqliteBackend() {
  Finish();
  sqlite3_close(db_);
}

bool SqliteBackend::Open(std::string& reason) {
  if (path_.empty()) {
    reason = "no SQLite database file was given";
    return false;
  }
  const std::string file = PlainFileName(path_);
  std::string notRegular = NotARegularFile(file);
  if (!notRegular.empty()) {
    reason = "cannot open the SQLite database file " + Quoted(path_) + ": " + notRegular;
    return false;
  }
  limitSeconds_ = QueryTimeoutSeconds();
  const LogFiles logsBefore = FindLogFiles(file);
  sqlite3* db = nullptr;
  // One component is used by one thread at a time, so SQLite's own locking is not needed.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    // A writer elsewhere may hold the file for a moment; wait for it rather than fail,
    // from the very first read on.
    int waitMs = kLockWaitMs;
    if (limitSeconds_ > 0 && limitSeconds_ < unsigned(kLockWaitMs / 1000)) {
      waitMs = static_cast<int>(limitSeconds_) * 1000;
    }
    sqlite3_busy_timeout(db, waitMs);
    sqlite3_progress_handler(db, kProgressInstructions, &SqliteBackend::OnProgress, this);
    // Opening reads nothing; reading the schema tells a database from any other file.
    deadline_ = Clock::now() + std::chrono::seconds(limitSeconds_);
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // A lock still held after the wait says nothing against the file: the connection
    // stands, and the first procedure waits again and, failing, says that the database
    // is locked, which a host sees in its trace where a refused connection is silent.
    if (rc == SQLITE_BUSY) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    const char* why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    reason =
        "cannot open the SQLite database file " + Quoted(path_) + ": " +
        (timedOut_ ? "reading its schema took longer than the limit of " +
                         std::to_string(limitSeconds_) + " seconds (" + kQueryTimeoutVariable + ")"
                   : Printable(why, std::strlen(why), kMessageLimit));
    sqlite3_close(db);
    RemoveEmptyLogFilesMade(file, logsBefore);
    return false;
  }
  db_ = db;
  return true;
}

std::string SqliteBackend::Describe() const { return "the SQLite database file " + Quoted(path_); }

void SqliteBackend::Fail(const std::string& what) const {
  if (timedOut_) throw Failure{RanOutOfTime(procedure_, Describe(), limitSeconds_)};
  const char* why = sqlite3_errmsg(db_);
  throw Failure{what + " in " + Describe() + ": " +
                Printable(why, std::strlen(why), kMessageLimit)};
}

int SqliteBackend::OnProgress(void* self) {
  auto* backend = static_cast<SqliteBackend*>(self);
  if (backend->limitSeconds_ == 0 || Clock::now() < backend->deadline_) return 0;
  backend->timedOut_ = true;
  return 1;
}

bool SqliteBackend::Start(const std::string& procedure) {
  procedure_ = procedure;
  timedOut_ = false;
  deadline_ = Clock::now() + std::chrono::seconds(limitSeconds_);
  std::string sql = "SELECT * FROM " + QuotedIdentifier(procedure);
  sqlite3_stmt* statement = nullptr;
  int rc =
      sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    if (timedOut_) throw Failure{RanOutOfTime(procedure_, Describe(), limitSeconds_)};
    std::string message = sqlite3_errmsg(db_);
    if (message.compare(0, 14, "no such table:") == 0) {
      throw Failure{"procedure " + Quoted(procedure) + " does not exist in " + Describe()};
    }
    throw Failure{"procedure " + Quoted(procedure) + " cannot be run in " + Describe() + ": " +
                  Printable(message, kMessageLimit)};
  }
  result_ = statement;
  return Step();
}

bool SqliteBackend::Step() {
  int rc = sqlite3_step(result_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("reading the rows of procedure " + Quoted(procedure_) + " failed");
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
