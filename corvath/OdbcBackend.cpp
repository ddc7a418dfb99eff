#include "OdbcBackend.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "ErrorText.h"
#include "IntegerText.h"
#include "OdbcApi.h"
#include "OdbcConnectionString.h"
#include "Settings.h"
#include "SqlIdentifier.h"
#include "Utf8.h"

namespace corvath {

namespace {

static_assert(sizeof(SQLWCHAR) == 2, "ODBC wide characters are UTF-16 code units");

using Clock = OdbcWatchdog::Clock;

// A driver that ends a procedure at its limit (PostgreSQL's has the server do it) does so
// at the limit. One that has not a second later is cancelled, and a second after that the
// connection is given up, as the libpq backend gives up a server that does not end a
// statement itself.
constexpr std::chrono::seconds kCancelAfterLimit{1};
constexpr std::chrono::seconds kGiveUpAfterLimit{2};

// How long ending a connection may take before it is given up.
constexpr std::chrono::seconds kDisconnectWait{2};

// Rows are fetched in batches of at most this many rows, and no more once a batch holds
// this many bytes of text: handing a call to the connection's thread costs more than
// fetching a row.
constexpr size_t kBatchRows = 64;
constexpr size_t kBatchBytes = 256 * 1024;

// UTF-8 as UTF-16 for the driver manager's wide functions, NUL-terminated. A byte that is
// not part of well-formed UTF-8 becomes U+FFFD.
std::vector<SQLWCHAR> Wide(const std::string& text) {
  std::vector<SQLWCHAR> wide;
  wide.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    uint32_t code = 0;
    if (DecodeUtf8(bytes + i, text.size() - i, length, code) != Utf8Sequence::kWellFormed) {
      code = 0xFFFD;
      length = 1;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<SQLWCHAR>(code));
    }
  }
  wide.push_back(0);
  return wide;
}

// Appends UTF-16 text[0, length) to out as UTF-8; a lone surrogate becomes U+FFFD.
void AppendWide(const SQLWCHAR* text, size_t length, std::string& out) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(code, out);
  }
}

// Overwrites a secret before its memory is given back.
template <class Buffer>
void Wipe(Buffer& buffer) {
  volatile auto* data = buffer.data();
  for (size_t i = 0; i < buffer.size(); ++i) data[i] = 0;
}

ValueKind KindOfType(SQLSMALLINT type, bool& numeric) {
  numeric = false;
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return ValueKind::Integer;
    case SQL_NUMERIC:
    case SQL_DECIMAL: numeric = true; return ValueKind::Real;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ValueKind::Real;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return ValueKind::Text;
    default: return ValueKind::Other;
  }
}

// SQLSTATEs that say the procedure does not exist: the standard's and the engines' own
// (PostgreSQL's undefined function; SQL Server reports 42000 with its error 2812).
bool IsMissingProcedure(const std::string& state, SQLINTEGER native) {
  return state == "42S02" || state == "42883" || (state == "42000" && native == 2812);
}

// SQLSTATEs of a statement stopped by its time limit: the standard's, and PostgreSQL's
// query canceled, which its driver passes on.
bool IsTimeout(const std::string& state) { return state == "HYT00" || state == "57014"; }

SQLPOINTER Number(uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

}  // namespace

// Everything a driver call uses or gives lives here, never in the backend: a call that is
// given up runs on with this object alone, which the last of its holders frees.
class OdbcBackend::Session {
 public:
  // One column of the open result.
  struct Column {
    std::string name;
    ValueKind kind = ValueKind::Other;  // by the column's SQL type
    bool numeric = false;               // NUMERIC or DECIMAL: whole values read as integers
  };
  // One value of a fetched row.
  struct Cell {
    bool null = true;
    int64_t integer = 0;  // when the column's kind is Integer
    std::string text;     // UTF-8; for Integer columns made on demand
    bool haveText = false;
  };

  // where is Describe()'s text; password the value of $PASSWORD, kept to be looked for in
  // the driver's messages.
  Session(const OdbcApi& api, std::string where, const std::string& password)
      : api_(api), where_(std::move(where)) {
    if (!password.empty()) {
      secrets_.push_back(password);
      secrets_.push_back(BracedValue(password));
    }
  }

  ~Session() {
    Disconnect();
    if (connection_ != nullptr) api_.FreeHandle(SQL_HANDLE_DBC, connection_);
    if (environment_ != nullptr) api_.FreeHandle(SQL_HANDLE_ENV, environment_);
    for (std::string& secret : secrets_) Wipe(secret);
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The calls, each made on the connection's thread. Connect sets opened or reason; the
  // others raise Failure.
  void Connect(const std::vector<SQLWCHAR>& text);
  // Runs the procedure and fetches its first batch of rows.
  void Execute(const std::string& procedure, unsigned limitSeconds);
  // Fetches the next batch of rows. A failure while fetching ends the batch: its rows stay,
  // and failure holds the text to raise after them.
  void FetchBatch();
  void Close();
  void Disconnect();
  // Cancels the running statement, from another thread.
  // REQUIRES: Connect succeeded.
  void Cancel() { api_.Cancel(statement_); }

  // What the calls give, read between calls.
  bool opened = false;  // by Connect
  std::string reason;   // by Connect, when it fails: the whole message
  bool cursorOpen = false;
  std::vector<Column> columns;          // of the open result
  std::vector<std::vector<Cell>> rows;  // the batch: rows[0, batchRows), reused
  size_t batchRows = 0;
  bool lastBatch = false;  // no rows follow the batch
  bool failed = false;     // and instead of them, failure
  std::string failure;
  // Set when the backend gave up on this session: a login that comes through late stops.
  std::atomic<bool> abandoned{false};

 private:
  // The driver's diagnostics for handle, on one line; only their SQLSTATEs and native codes
  // when a message holds the password in a form that was sent.
  std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                          std::string* state = nullptr) const;
  bool HoldsPassword(const std::string& text) const;
  [[noreturn]] void Fail(const std::string& what) const;
  bool MakeReadOnly();
  // Takes every value of the row just fetched into cells; the bytes of text it took.
  size_t TakeRow(std::vector<Cell>& cells);

  const OdbcApi& api_;
  const std::string where_;
  std::vector<std::string> secrets_;  // the password as given and as written in the string
  SQLHANDLE environment_ = nullptr;
  SQLHANDLE connection_ = nullptr;
  bool connected_ = false;         // SQLDriverConnect succeeded
  SQLHANDLE statement_ = nullptr;  // one statement, reused for every procedure
  std::string procedure_;          // the running procedure, for messages
  unsigned limitSeconds_ = 0;      // its time limit in seconds, 0: none
  std::vector<SQLWCHAR> wide_;     // a buffer for SQLGetData's wide texts
  std::vector<SQLWCHAR> pieces_;   // a long text's pieces, joined
};

bool OdbcBackend::Session::HoldsPassword(const std::string& text) const {
  for (const std::string& secret : secrets_) {
    if (text.find(secret) != std::string::npos) return true;
  }
  return false;
}

std::string OdbcBackend::Session::Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle,
                                              std::string* state) const {
  std::string text, codes;
  bool secret = false;
  SQLWCHAR sqlState[6];
  SQLWCHAR message[1024];
  const size_t room = sizeof message / sizeof message[0];
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = api_.GetDiagRec(handleType, handle, record, sqlState, &native, message,
                                   static_cast<SQLSMALLINT>(room), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::string code;
    AppendWide(sqlState, 5, code);
    if (state != nullptr && record == 1) {
      *state = code;
      if (IsMissingProcedure(code, native)) *state = "missing";
    }
    std::string line;
    AppendWide(message, std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), room - 1),
               line);
    secret = secret || HoldsPassword(line);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const std::string separator = text.empty() ? "" : "; ";
    text += separator + line + " (SQLSTATE " + code + ")";
    codes += separator + "SQLSTATE " + code + ", native error " + std::to_string(native);
  }
  if (text.empty()) return "the driver gave no diagnostics";
  // A driver may repeat what it was given. Masking the password where it stands would
  // still tell it (a one-letter one leaves every other letter of the message around it),
  // so the message goes, and what says where and why stays.
  std::string shown = Printable(text, kMessageLimit);
  if (secret || HoldsPassword(text) || HoldsPassword(shown)) {
    return "the driver's message is left out, as it holds the password (" + codes + ")";
  }
  return shown;
}

void OdbcBackend::Session::Fail(const std::string& what) const {
  std::string state;
  std::string diagnostics = Diagnostics(SQL_HANDLE_STMT, statement_, &state);
  if (state == "missing") {
    throw Failure{"procedure " + Quoted(procedure_) + " does not exist in " + where_ + ": " +
                  diagnostics};
  }
  if (limitSeconds_ != 0 && IsTimeout(state)) {
    throw Failure{RanOutOfTime(procedure_, where_, limitSeconds_) + ": " + diagnostics};
  }
  throw Failure{what + " in " + where_ + ": " + diagnostics};
}

void OdbcBackend::Session::Connect(const std::vector<SQLWCHAR>& text) {
  const std::string failed = "cannot connect to " + where_ + ": ";
  const char* refused = "the ODBC driver manager refused a handle";
  SQLHANDLE handle = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(api_.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
    reason = failed + refused;
    return;
  }
  environment_ = handle;
  api_.SetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, Number(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(api_.AllocHandle(SQL_HANDLE_DBC, environment_, &handle))) {
    reason = failed + refused;
    return;
  }
  connection_ = handle;
  // The driver's own login timeout, as far as it keeps one; the session only reads.
  api_.SetConnectAttr(connection_, SQL_ATTR_LOGIN_TIMEOUT, Number(kConnectTimeoutSeconds), 0);
  api_.SetConnectAttr(connection_, SQL_ATTR_ACCESS_MODE, Number(SQL_MODE_READ_ONLY), 0);
  SQLRETURN rc = api_.DriverConnect(connection_, nullptr, const_cast<SQLWCHAR*>(text.data()),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    reason = failed + Diagnostics(SQL_HANDLE_DBC, connection_);
    return;
  }
  connected_ = true;
  if (abandoned) return;
  if (!SQL_SUCCEEDED(api_.AllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
    reason = failed + refused;
    return;
  }
  statement_ = handle;
  opened = MakeReadOnly();
}

// The access mode is only a hint to a driver, and PostgreSQL's ignores it; there the
// session itself is made read-only, as the libpq backend makes it. Other engines rely on
// the mode and on the login's rights (the catalogue's reader role may only run the
// procedures).
bool OdbcBackend::Session::MakeReadOnly() {
  SQLWCHAR name[64] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(api_.GetInfo(connection_, SQL_DBMS_NAME, name, sizeof name, &length)))
    return true;
  std::string engine;
  AppendWide(name,
             std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length) / sizeof(SQLWCHAR), 63),
             engine);
  if (engine != "PostgreSQL") return true;
  std::vector<SQLWCHAR> sql = Wide("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  if (SQL_SUCCEEDED(api_.ExecDirect(statement_, sql.data(), SQL_NTS))) {
    api_.FreeStmt(statement_, SQL_CLOSE);
    return true;
  }
  reason = "cannot make the session read-only in " + where_ + ": " +
           Diagnostics(SQL_HANDLE_STMT, statement_);
  return false;
}

void OdbcBackend::Session::Execute(const std::string& procedure, unsigned limitSeconds) {
  procedure_ = procedure;
  limitSeconds_ = limitSeconds;
  columns.clear();
  batchRows = 0;
  lastBatch = true;
  failed = false;
  api_.SetStmtAttr(statement_, SQL_ATTR_QUERY_TIMEOUT, Number(limitSeconds), 0);
  std::vector<SQLWCHAR> call = Wide("{CALL " + QuotedIdentifier(procedure) + "}");
  SQLRETURN rc = api_.ExecDirect(statement_, call.data(), SQL_NTS);
  const std::string name = "procedure " + Quoted(procedure);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Fail(name + " cannot be run");
  cursorOpen = true;
  // A procedure may report row counts before its result (SQL Server does, unless it sets
  // NOCOUNT); the result is the first one with columns.
  SQLSMALLINT count = 0;
  for (;;) {
    if (!SQL_SUCCEEDED(api_.NumResultCols(statement_, &count))) {
      Fail("the result of " + name + " cannot be read");
    }
    if (count > 0) break;
    rc = api_.MoreResults(statement_);
    if (rc == SQL_NO_DATA) return;
    if (!SQL_SUCCEEDED(rc)) Fail("the result of " + name + " cannot be read");
  }
  columns.resize(static_cast<size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    SQLWCHAR text[256];
    const size_t room = sizeof text / sizeof text[0];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(api_.DescribeCol(statement_, static_cast<SQLUSMALLINT>(i + 1), text,
                                        static_cast<SQLSMALLINT>(room), &length, &type, &size,
                                        &digits, &nullable))) {
      Fail("the columns of " + name + " cannot be read");
    }
    Column& column = columns[static_cast<size_t>(i)];
    AppendWide(text, std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), room - 1),
               column.name);
    column.kind = KindOfType(type, column.numeric);
  }
  FetchBatch();
}

void OdbcBackend::Session::FetchBatch() {
  batchRows = 0;
  lastBatch = false;
  if (rows.size() < kBatchRows) rows.resize(kBatchRows);
  size_t bytes = 0;
  while (batchRows < kBatchRows && bytes < kBatchBytes) {
    SQLRETURN rc = api_.Fetch(statement_);
    if (rc == SQL_NO_DATA) {
      lastBatch = true;
      return;
    }
    try {
      if (!SQL_SUCCEEDED(rc))
        Fail("reading the rows of procedure " + Quoted(procedure_) + " failed");
      bytes += TakeRow(rows[batchRows]);
    } catch (const Failure& error) {
      lastBatch = failed = true;
      failure = error.text;
      return;
    }
    ++batchRows;
  }
}

size_t OdbcBackend::Session::TakeRow(std::vector<Cell>& cells) {
  cells.resize(columns.size());
  size_t bytes = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& column = columns[i];
    Cell& cell = cells[i];
    SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN indicator = 0;
    cell.haveText = false;
    auto fail = [&] {
      Fail("column " + Quoted(column.name) + " of procedure " + Quoted(procedure_) +
           " cannot be read");
    };
    if (column.kind == ValueKind::Integer) {
      SQLBIGINT value = 0;
      SQLRETURN rc =
          api_.GetData(statement_, number, SQL_C_SBIGINT, &value, sizeof value, &indicator);
      if (!SQL_SUCCEEDED(rc)) fail();
      cell.null = indicator == SQL_NULL_DATA;
      cell.integer = value;
      continue;
    }
    // A text longer than the buffer arrives in pieces, which are joined before they are
    // converted: a piece may end inside a surrogate pair.
    if (wide_.size() < 512) wide_.resize(512);
    cell.text.clear();
    cell.null = false;
    bool inPieces = false;
    pieces_.clear();
    for (;;) {
      SQLRETURN rc = api_.GetData(statement_, number, SQL_C_WCHAR, wide_.data(),
                                  static_cast<SQLLEN>(wide_.size() * sizeof(SQLWCHAR)), &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) fail();
      if (indicator == SQL_NULL_DATA) {
        cell.null = true;
        break;
      }
      size_t room = wide_.size() - 1;  // the driver ends every piece with a NUL
      bool whole =
          indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) <= room;
      size_t units = whole ? static_cast<size_t>(indicator) / sizeof(SQLWCHAR) : room;
      if (whole && !inPieces) {
        AppendWide(wide_.data(), units, cell.text);
        break;
      }
      pieces_.insert(pieces_.end(), wide_.begin(), wide_.begin() + static_cast<ptrdiff_t>(units));
      inPieces = true;
      if (whole) break;
    }
    if (inPieces) AppendWide(pieces_.data(), pieces_.size(), cell.text);
    cell.haveText = true;
    bytes += cell.text.size();
  }
  return bytes;
}

void OdbcBackend::Session::Close() {
  if (cursorOpen) api_.FreeStmt(statement_, SQL_CLOSE);
  cursorOpen = false;
  batchRows = 0;
  lastBatch = true;
  failed = false;
}

void OdbcBackend::Session::Disconnect() {
  Close();
  if (statement_ != nullptr) api_.FreeHandle(SQL_HANDLE_STMT, statement_);
  statement_ = nullptr;
  if (connected_) api_.Disconnect(connection_);
  connected_ = false;
}

namespace {

std::string Where(const std::string& templateText, const ConnectionSettings& settings) {
  return "the database " + Quoted(settings.textA) + " at " +
         Printable(settings.address, kQuoteLimit) + ":" + std::to_string(settings.port) +
         " as user " + Quoted(settings.textB) + " through " + DescribeTemplate(templateText);
}

}  // namespace

OdbcBackend::OdbcBackend(std::string templateText, const ConnectionSettings& settings)
    : template_(std::move(templateText)),
      settings_(settings),
      where_(Where(template_, settings_)) {}

OdbcBackend::~OdbcBackend() { Release(); }

std::string OdbcBackend::Describe() const { return where_; }

void OdbcBackend::Release() {
  if (watchdog_ != nullptr && !givenUp_) {
    OdbcWatchdog::Deadline deadline;
    deadline.cancelAt = deadline.giveUpAt = Clock::now() + kDisconnectWait;
    try {
      watchdog_->Run([session = session_.get()] { session->Disconnect(); }, deadline);
    } catch (...) {
      // Ending a connection has nothing to report.
    }
  }
  if (session_ != nullptr) session_->abandoned = true;
  watchdog_.reset();
  session_.reset();
}

bool OdbcBackend::Open(std::string& reason) {
  const std::string failed = "cannot connect to " + where_ + ": ";
  std::string why;
  const OdbcApi* api = LoadOdbcApi(why);
  if (api == nullptr) {
    reason = failed + why;
    return false;
  }
  // The wide functions take UTF-16, which other bytes have no form in: such a password
  // would reach the server as some other text.
  if (!IsUtf8(settings_.textC)) {
    reason = failed +
             "the password is not UTF-8 text, so it cannot reach the ODBC driver as it was given";
    return false;
  }
  std::string text;
  if (!BuildConnectionString(template_, settings_, text, why)) {
    Wipe(text);
    reason = failed + why;
    return false;
  }
  std::vector<SQLWCHAR> wide = Wide(text);
  Wipe(text);
  try {
    session_ = std::make_shared<Session>(*api, where_, settings_.textC);
    watchdog_.reset(new OdbcWatchdog(session_, [session = session_.get()] { session->Cancel(); }));
  } catch (const std::system_error& error) {
    Wipe(wide);
    session_.reset();
    reason = failed + "no thread for the connection: " + error.what();
    return false;
  }
  // The login waits no longer than the other engines' logins.
  OdbcWatchdog::Deadline login;
  login.cancelAt = login.giveUpAt = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  OdbcWatchdog::Outcome outcome = watchdog_->Run(
      [session = session_.get(), wide]() mutable {
        session->Connect(wide);
        Wipe(wide);
      },
      login);
  Wipe(wide);
  if (outcome == OdbcWatchdog::Outcome::kReturned && session_->opened) return true;
  if (outcome == OdbcWatchdog::Outcome::kReturned) {
    reason = session_->reason;
  } else {
    givenUp_ = true;
    reason = failed + "the login did not end within " + std::to_string(kConnectTimeoutSeconds) +
             " seconds";
  }
  Release();
  return false;
}

OdbcWatchdog::Deadline OdbcBackend::ProcedureDeadline() const {
  OdbcWatchdog::Deadline deadline;
  if (limitSeconds_ == 0) return deadline;
  const Clock::time_point limit = started_ + std::chrono::seconds(limitSeconds_);
  deadline.cancelAt = std::max(limit, Clock::now()) + kCancelAfterLimit;
  deadline.giveUpAt = deadline.cancelAt + (kGiveUpAfterLimit - kCancelAfterLimit);
  return deadline;
}

void OdbcBackend::Call(std::function<void()> call) {
  switch (watchdog_->Run(std::move(call), ProcedureDeadline())) {
    case OdbcWatchdog::Outcome::kReturned: return;
    case OdbcWatchdog::Outcome::kAbandoned:
      givenUp_ = true;
      session_->abandoned = true;
      break;
    case OdbcWatchdog::Outcome::kCancelled: break;
  }
  throw Failure{RanOutOfTime(procedure_, where_, limitSeconds_)};
}

bool OdbcBackend::Start(const std::string& procedure) {
  procedure_ = procedure;
  current_ = 0;
  if (givenUp_) {
    throw Failure{"procedure " + Quoted(procedure) + " cannot be run in " + where_ +
                  ": the connection was given up when an earlier call did not end in time"};
  }
  limitSeconds_ = QueryTimeoutSeconds();
  started_ = Clock::now();
  Call([session = session_.get(), procedure, limit = limitSeconds_] {
    session->Execute(procedure, limit);
  });
  return AtRow();
}

bool OdbcBackend::Step() {
  if (givenUp_) return false;
  if (++current_ < session_->batchRows) return true;
  current_ = 0;
  session_->batchRows = 0;
  if (!session_->lastBatch) Call([session = session_.get()] { session->FetchBatch(); });
  return AtRow();
}

bool OdbcBackend::AtRow() const {
  if (current_ < session_->batchRows) return true;
  if (session_->failed) throw Failure{session_->failure};
  return false;
}

void OdbcBackend::Finish() {
  if (session_ == nullptr || givenUp_ || !session_->cursorOpen) return;
  try {
    Call([session = session_.get()] { session->Close(); });
  } catch (const Failure&) {
    // Closing a result has nothing to report; a connection given up stays so.
  }
}

size_t OdbcBackend::ColumnCount() const { return session_->columns.size(); }

const char* OdbcBackend::ColumnName(size_t column) const {
  return session_->columns[column].name.c_str();
}

ValueKind OdbcBackend::IntegerValue(size_t column, int64_t& value, bool& fits) {
  const Session::Column& info = session_->columns[column];
  const Session::Cell& cell = session_->rows[current_][column];
  if (cell.null) return ValueKind::Null;
  if (info.kind == ValueKind::Integer) {
    value = cell.integer;
    fits = true;
    return ValueKind::Integer;
  }
  // A numeric value is an integer when its text is one ("12", not "12.5").
  if (info.numeric && ParseInteger(cell.text.c_str(), value, fits)) return ValueKind::Integer;
  return info.kind;
}

ValueKind OdbcBackend::TextValue(size_t column, TextView& text) {
  Session::Cell& cell = session_->rows[current_][column];
  if (cell.null) return ValueKind::Null;
  if (!cell.haveText) {
    cell.text = std::to_string(cell.integer);
    cell.haveText = true;
  }
  text = TextView{cell.text.data(), cell.text.size()};
  return session_->columns[column].kind;
}

}  // namespace corvath
