#include "OdbcBackend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ErrorText.h"
#include "IntegerText.h"
#include "OdbcApi.h"
#include "OdbcConnectionString.h"
#include "Settings.h"
#include "SqlIdentifier.h"

namespace corvath {

namespace {

static_assert(sizeof(SQLWCHAR) == 2, "ODBC wide characters are UTF-16 code units");

// UTF-8 as UTF-16 for the driver manager's wide functions, NUL-terminated. A byte that is
// not part of well-formed UTF-8 becomes U+FFFD.
std::vector<SQLWCHAR> Wide(const std::string& text) {
  std::vector<SQLWCHAR> wide;
  wide.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    uint32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    bool good = length != 0 && i + length <= text.size();
    for (size_t k = 1; good && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (good && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                 (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      good = false;
    }
    if (!good) {
      wide.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<SQLWCHAR>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<SQLWCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<SQLWCHAR>(code));
    }
    i += length;
  }
  wide.push_back(0);
  return wide;
}

// Appends UTF-16 text[0, length) to out as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf8(const SQLWCHAR* text, size_t length, std::string& out) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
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

}  // namespace

OdbcBackend::OdbcBackend(std::string templateText, const ConnectionSettings& settings)
    : template_(std::move(templateText)), settings_(settings) {}

OdbcBackend::~OdbcBackend() { Release(); }

void OdbcBackend::Release() {
  if (api_ == nullptr) return;
  Finish();
  if (statement_ != nullptr) api_->FreeHandle(SQL_HANDLE_STMT, statement_);
  if (connected_) api_->Disconnect(connection_);
  if (connection_ != nullptr) api_->FreeHandle(SQL_HANDLE_DBC, connection_);
  if (environment_ != nullptr) api_->FreeHandle(SQL_HANDLE_ENV, environment_);
  statement_ = connection_ = environment_ = nullptr;
  connected_ = false;
}

std::string OdbcBackend::Describe() const {
  return "the database \"" + settings_.textA + "\" at " + settings_.address + ":" +
         std::to_string(settings_.port) + " as user \"" + settings_.textB + "\" through ODBC " +
         DescribeTemplate(template_);
}

std::string OdbcBackend::Diagnostics(int16_t handleType, void* handle, std::string* state) const {
  std::string text;
  SQLWCHAR sqlState[6];
  SQLWCHAR message[1024];
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc =
        api_->GetDiagRec(handleType, handle, record, sqlState, &native, message,
                         static_cast<SQLSMALLINT>(sizeof message / sizeof message[0]), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::string code;
    AppendUtf8(sqlState, 5, code);
    if (state != nullptr && record == 1) {
      *state = code;
      if (IsMissingProcedure(code, native)) *state = "missing";
    }
    size_t shown = length < 0 ? 0 : static_cast<size_t>(length);
    if (shown >= sizeof message / sizeof message[0]) shown = sizeof message / sizeof message[0] - 1;
    std::string line;
    AppendUtf8(message, shown, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!text.empty()) text += "; ";
    text += line + " (SQLSTATE " + code + ")";
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // A driver may repeat what it was given; the password never leaves the component.
  if (!settings_.textC.empty()) {
    for (size_t at = text.find(settings_.textC); at != std::string::npos;
         at = text.find(settings_.textC, at + 3)) {
      text.replace(at, settings_.textC.size(), "***");
    }
  }
  return text.empty() ? "the driver gave no diagnostics" : text;
}

void OdbcBackend::Fail(const std::string& what, int16_t handleType, void* handle) const {
  std::string state;
  std::string diagnostics = Diagnostics(handleType, handle, &state);
  if (state == "missing") {
    throw Failure{"procedure \"" + procedure_ + "\" does not exist in " + Describe() + ": " +
                  diagnostics};
  }
  if (timeout_ != 0 && IsTimeout(state)) {
    throw Failure{RanOutOfTime(procedure_, Describe(), timeout_) + ": " + diagnostics};
  }
  throw Failure{what + " in " + Describe() + ": " + diagnostics};
}

bool OdbcBackend::Open(std::string& reason) {
  std::string why;
  const OdbcApi* api = LoadOdbcApi(why);
  if (api == nullptr) {
    reason = "cannot connect to " + Describe() + ": " + why;
    return false;
  }
  api_ = api;
  std::string text;
  if (!BuildConnectionString(template_, settings_, text, why)) {
    Wipe(text);
    reason = "cannot connect to " + Describe() + ": " + why;
    return false;
  }
  std::vector<SQLWCHAR> wide = Wide(text);
  Wipe(text);
  bool ok = false;
  const char* step = "the ODBC driver manager refused a handle";
  SQLHANDLE handle = SQL_NULL_HANDLE;
  if (SQL_SUCCEEDED(api_->AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
    environment_ = handle;
    api_->SetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                     reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
    if (SQL_SUCCEEDED(api_->AllocHandle(SQL_HANDLE_DBC, environment_, &handle))) {
      connection_ = handle;
      // The login waits no longer than the other engines'; the session only reads.
      api_->SetConnectAttr(
          connection_, SQL_ATTR_LOGIN_TIMEOUT,
          reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(kConnectTimeoutSeconds)), 0);
      api_->SetConnectAttr(connection_, SQL_ATTR_ACCESS_MODE,
                           reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_MODE_READ_ONLY)),
                           0);
      SQLRETURN rc = api_->DriverConnect(connection_, nullptr, wide.data(), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
      if (SQL_SUCCEEDED(rc)) {
        connected_ = true;
        if (SQL_SUCCEEDED(api_->AllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
          statement_ = handle;
          ok = MakeReadOnly(reason);
          step = nullptr;
        }
      } else {
        step = nullptr;
        reason =
            "cannot connect to " + Describe() + ": " + Diagnostics(SQL_HANDLE_DBC, connection_);
      }
    }
  }
  Wipe(wide);
  if (!ok) {
    if (step != nullptr) reason = "cannot connect to " + Describe() + ": " + step;
    Release();
    api_ = nullptr;
  }
  return ok;
}

// The access mode is only a hint to a driver, and PostgreSQL's ignores it; there the
// session itself is made read-only, as the libpq backend makes it. Other engines rely on
// the mode and on the login's rights (the catalogue's reader role may only run the
// procedures).
bool OdbcBackend::MakeReadOnly(std::string& reason) {
  SQLWCHAR name[64] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(api_->GetInfo(connection_, SQL_DBMS_NAME, name, sizeof name, &length)))
    return true;
  std::string engine;
  AppendUtf8(name,
             std::min<size_t>(static_cast<size_t>(length < 0 ? 0 : length) / sizeof(SQLWCHAR), 63),
             engine);
  if (engine != "PostgreSQL") return true;
  std::vector<SQLWCHAR> sql = Wide("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  if (SQL_SUCCEEDED(api_->ExecDirect(statement_, sql.data(), SQL_NTS))) {
    api_->FreeStmt(statement_, SQL_CLOSE);
    return true;
  }
  reason = "cannot make the session read-only in " + Describe() + ": " +
           Diagnostics(SQL_HANDLE_STMT, statement_);
  return false;
}

bool OdbcBackend::Start(const std::string& procedure) {
  procedure_ = procedure;
  columns_.clear();
  timeout_ = QueryTimeoutSeconds();
  api_->SetStmtAttr(statement_, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(timeout_)), 0);
  std::vector<SQLWCHAR> call = Wide("{CALL " + QuotedIdentifier(procedure) + "}");
  SQLRETURN rc = api_->ExecDirect(statement_, call.data(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    Fail("procedure \"" + procedure + "\" cannot be run", SQL_HANDLE_STMT, statement_);
  }
  cursorOpen_ = true;
  // A procedure may report row counts before its result (SQL Server does, unless it sets
  // NOCOUNT); the result is the first one with columns.
  SQLSMALLINT count = 0;
  for (;;) {
    if (!SQL_SUCCEEDED(api_->NumResultCols(statement_, &count))) {
      Fail("the result of procedure \"" + procedure + "\" cannot be read", SQL_HANDLE_STMT,
           statement_);
    }
    if (count > 0) break;
    rc = api_->MoreResults(statement_);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) {
      Fail("the result of procedure \"" + procedure + "\" cannot be read", SQL_HANDLE_STMT,
           statement_);
    }
  }
  columns_.resize(static_cast<size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    SQLWCHAR name[256];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(api_->DescribeCol(statement_, static_cast<SQLUSMALLINT>(i + 1), name,
                                         static_cast<SQLSMALLINT>(sizeof name / sizeof name[0]),
                                         &length, &type, &size, &digits, &nullable))) {
      Fail("the columns of procedure \"" + procedure + "\" cannot be read", SQL_HANDLE_STMT,
           statement_);
    }
    Column& column = columns_[static_cast<size_t>(i)];
    size_t shown = length < 0 ? 0 : static_cast<size_t>(length);
    if (shown >= sizeof name / sizeof name[0]) shown = sizeof name / sizeof name[0] - 1;
    AppendUtf8(name, shown, column.name);
    column.kind = KindOfType(type, column.numeric);
  }
  return Step();
}

bool OdbcBackend::Step() {
  SQLRETURN rc = api_->Fetch(statement_);
  if (rc == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(rc)) {
    Fail("reading the rows of procedure \"" + procedure_ + "\" failed", SQL_HANDLE_STMT,
         statement_);
  }
  TakeRow();
  return true;
}

void OdbcBackend::TakeRow() {
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN indicator = 0;
    column.haveText = false;
    if (column.kind == ValueKind::Integer) {
      SQLBIGINT value = 0;
      SQLRETURN rc =
          api_->GetData(statement_, number, SQL_C_SBIGINT, &value, sizeof value, &indicator);
      if (!SQL_SUCCEEDED(rc)) {
        Fail("column \"" + column.name + "\" of procedure \"" + procedure_ + "\" cannot be read",
             SQL_HANDLE_STMT, statement_);
      }
      column.null = indicator == SQL_NULL_DATA;
      column.integer = value;
      continue;
    }
    // A text longer than the buffer arrives in pieces, which are joined before they are
    // converted: a piece may end inside a surrogate pair.
    if (wide_.size() < 512) wide_.resize(512);
    const SQLWCHAR* received = reinterpret_cast<const SQLWCHAR*>(wide_.data());
    column.text.clear();
    column.null = false;
    bool inPieces = false;
    pieces_.clear();
    for (;;) {
      SQLRETURN rc =
          api_->GetData(statement_, number, SQL_C_WCHAR, wide_.data(),
                        static_cast<SQLLEN>(wide_.size() * sizeof(SQLWCHAR)), &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) {
        Fail("column \"" + column.name + "\" of procedure \"" + procedure_ + "\" cannot be read",
             SQL_HANDLE_STMT, statement_);
      }
      if (indicator == SQL_NULL_DATA) {
        column.null = true;
        break;
      }
      size_t room = wide_.size() - 1;  // the driver ends every piece with a NUL
      bool whole =
          indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) <= room;
      size_t units = whole ? static_cast<size_t>(indicator) / sizeof(SQLWCHAR) : room;
      if (whole && !inPieces) {
        AppendUtf8(received, units, column.text);
        break;
      }
      pieces_.insert(pieces_.end(), wide_.begin(), wide_.begin() + static_cast<ptrdiff_t>(units));
      inPieces = true;
      if (whole) break;
    }
    if (inPieces) {
      AppendUtf8(reinterpret_cast<const SQLWCHAR*>(pieces_.data()), pieces_.size(), column.text);
    }
    column.haveText = true;
  }
}

void OdbcBackend::Finish() {
  if (cursorOpen_ && api_ != nullptr) api_->FreeStmt(statement_, SQL_CLOSE);
  cursorOpen_ = false;
}

size_t OdbcBackend::ColumnCount() const { return columns_.size(); }

const char* OdbcBackend::ColumnName(size_t column) const { return columns_[column].name.c_str(); }

ValueKind OdbcBackend::IntegerValue(size_t column, int64_t& value, bool& fits) {
  Column& cell = columns_[column];
  if (cell.null) return ValueKind::Null;
  if (cell.kind == ValueKind::Integer) {
    value = cell.integer;
    fits = true;
    return ValueKind::Integer;
  }
  // A numeric value is an integer when its text is one ("12", not "12.5").
  if (cell.numeric && ParseInteger(cell.text.c_str(), value, fits)) return ValueKind::Integer;
  return cell.kind;
}

ValueKind OdbcBackend::TextValue(size_t column, TextView& text) {
  Column& cell = columns_[column];
  if (cell.null) return ValueKind::Null;
  if (!cell.haveText) {
    cell.text = std::to_string(cell.integer);
    cell.haveText = true;
  }
  text = TextView{cell.text.data(), cell.text.size()};
  return cell.kind;
}

}  // namespace corvath
