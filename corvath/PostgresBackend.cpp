#include "PostgresBackend.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "ErrorText.h"
#include "IntegerText.h"
#include "PqApi.h"
#include "Settings.h"
#include "SqlIdentifier.h"

namespace corvath {

namespace {

// Type identifiers of the built-in types the readers tell apart (pg_type.oid).
constexpr Oid kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043,
              kNumeric = 1700;

// The longest identifier PostgreSQL keeps; a longer one is cut, which could make it name
// another function.
constexpr size_t kMaxIdentifier = 63;

// How much longer than the limit the component waits for a server that does not end the
// procedure itself (one that hangs, or a peer that is no PostgreSQL server) before it
// gives the connection up. The server's own statement timeout normally comes first.
constexpr int kServerGraceMs = 2000;

// How far the server's clock and ours may disagree about how long a statement ran.
constexpr std::chrono::milliseconds kClockSlack{100};

// Waits up to ms (-1: without end) for something to read on socket. True when there is,
// or when the socket failed (libpq then reports it); false when the time ran out.
bool WaitReadable(int socket, int ms) {
  for (;;) {
#if defined(_WIN32)
    WSAPOLLFD entry{};
    entry.fd = static_cast<SOCKET>(socket);
    entry.events = POLLRDNORM;
    int ready = ::WSAPoll(&entry, 1, ms);
    if (ready < 0 && ::WSAGetLastError() == WSAEINTR) continue;
#else
    pollfd entry{socket, POLLIN, 0};
    int ready = ::poll(&entry, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
#endif
    return ready != 0;
  }
}

// libpq's messages end with a newline and may span lines, the later ones indented with
// a tab; a trace line is one line, so each line break with the blanks around it becomes
// one space. A function's own message may be of any length.
std::string OneLine(const char* message) {
  const std::string text = message != nullptr ? message : "";
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    while (!line.empty() && blank(line.back())) line.pop_back();
    while (i + 1 < text.size() && blank(text[i + 1])) ++i;
    if (!line.empty() && i + 1 < text.size()) line += ' ';
  }
  while (!line.empty() && blank(line.back())) line.pop_back();
  return Printable(line, kMessageLimit);
}

// How the readers see a column of a built-in type. A numeric column is Real here; each
// of its values that is a whole number reads as an integer.
ValueKind KindOfType(Oid type) {
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8: return ValueKind::Integer;
    case kNumeric:
    case kFloat4:
    case kFloat8: return ValueKind::Real;
    case kText:
    case kVarchar:
    case kBpchar:
    case kName:
    case kChar:
    case kUnknown: return ValueKind::Text;
    case kBool:
    default: return ValueKind::Other;
  }
}

}  // namespace

PostgresBackend::PostgresBackend(const ConnectionSettings& settings)
    : settings_(settings), pq_(LoadPqApi(unloadable_)) {}

PostgresBackend::~PostgresBackend() {
  if (pq_ == nullptr) return;
  Finish();
  pq_->finish(connection_);
}

bool PostgresBackend::Open(std::string& reason) {
  if (pq_ == nullptr) {
    reason = "cannot connect to " + Describe() + ": " + unloadable_;
    return false;
  }
  std::string port = std::to_string(settings_.port);
  std::string connectTimeout = std::to_string(kConnectTimeoutSeconds);
  // The server ends a procedure that runs past the limit (statement_timeout, in ms).
  limitSeconds_ = QueryTimeoutSeconds();
  std::string options = "-c default_transaction_read_only=on -c statement_timeout=" +
                        std::to_string(uint64_t{limitSeconds_} * 1000);
  // Each value goes to libpq as its own parameter and none is read as a connection
  // string (expand_dbname 0), so no text can add or change a setting. The session is
  // read-only: loading never writes.
  const char* keywords[] = {"hostaddr",
                            "port",
                            "dbname",
                            "user",
                            "password",
                            "connect_timeout",
                            "client_encoding",
                            "options",
                            "fallback_application_name",
                            nullptr};
  const char* values[] = {settings_.address.c_str(),
                          port.c_str(),
                          settings_.textA.c_str(),
                          settings_.textB.c_str(),
                          settings_.textC.c_str(),
                          connectTimeout.c_str(),
                          "UTF8",
                          options.c_str(),
                          "ServerListCenter",
                          nullptr};
  PGconn* connection = pq_->connectdbParams(keywords, values, 0);
  if (connection == nullptr) {
    reason = "cannot connect to " + Describe() + ": out of memory";
    return false;
  }
  if (pq_->status(connection) != CONNECTION_OK) {
    reason = "cannot connect to " + Describe() + ": " + ServerText(pq_->errorMessage(connection));
    pq_->finish(connection);
    return false;
  }
  // libpq writes a server's notices to standard error, which is the host's: a function
  // could fill it with any number of lines. A notice is not an error; it is dropped.
  pq_->setNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  connection_ = connection;
  return true;
}

// A server may repeat what it was sent, as a peer that refuses a login may quote the
// password. Masking the password where it stands would still tell it (a one-letter one
// leaves the rest of the message around it), so such a message goes, and what says where
// and, when the server gave one, its SQLSTATE stay.
std::string PostgresBackend::ServerText(const char* message, const char* state) const {
  const std::string& password = settings_.textC;
  if (message == nullptr || password.empty() || std::strstr(message, password.c_str()) == nullptr) {
    return OneLine(message);
  }
  std::string text = "the server's message is left out, as it holds the password";
  if (state != nullptr && *state != '\0') text += std::string(" (SQLSTATE ") + state + ")";
  return text;
}

std::string PostgresBackend::Describe() const {
  return "the PostgreSQL database " + Quoted(settings_.textA) + " at " +
         Printable(settings_.address, kQuoteLimit) + ":" + std::to_string(settings_.port) +
         " as user " + Quoted(settings_.textB);
}

bool PostgresBackend::Start(const std::string& procedure) {
  procedure_ = procedure;
  columns_.clear();
  types_.clear();
  kinds_.clear();
  if (connection_ == nullptr) {
    throw Failure{"procedure " + Quoted(procedure) + " cannot be run in " + Describe() +
                  ": the connection was given up when an earlier procedure ran out of time"};
  }
  if (procedure.size() > kMaxIdentifier) {
    throw Failure{"procedure " + Quoted(procedure) + " does not exist in " + Describe() +
                  ": the name is longer than " + std::to_string(kMaxIdentifier) + " bytes"};
  }
  const std::string select = "SELECT * FROM " + QuotedIdentifier(procedure) + "()";
  // Before the first send: the server's clock for the statement starts after it.
  started_ = std::chrono::steady_clock::now();
  // The rows come as COPY's lines, which carry only the values; the statement is
  // described first for the columns' names and types. Each message of the extended
  // protocol holds exactly one statement, whatever the text holds.
  Send(pq_->sendPrepare(connection_, "", select.c_str(), 0, nullptr));
  pq_->clear(Take(PGRES_COMMAND_OK));
  Drain();
  Send(pq_->sendDescribePrepared(connection_, ""));
  PGresult* described = Take(PGRES_COMMAND_OK);
  const int count = pq_->nfields(described);
  columns_.reserve(static_cast<size_t>(count));
  types_.reserve(static_cast<size_t>(count));
  kinds_.reserve(static_cast<size_t>(count));
  fields_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    columns_.emplace_back(pq_->fname(described, i));
    types_.push_back(pq_->ftype(described, i));
    kinds_.push_back(KindOfType(types_.back()));
  }
  pq_->clear(described);
  Drain();
  const std::string copy = "COPY (" + select + ") TO STDOUT";
  Send(pq_->sendQueryParams(connection_, copy.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  pq_->clear(Take(PGRES_COPY_OUT));
  copying_ = true;
  return Fetch();
}

bool PostgresBackend::Step() { return Fetch(); }

void PostgresBackend::Send(int sent) {
  if (sent == 0) {
    throw Failure{"procedure " + Quoted(procedure_) + " cannot be run in " + Describe() + ": " +
                  ServerText(pq_->errorMessage(connection_))};
  }
  running_ = true;
}

PGresult* PostgresBackend::Take(int expected) {
  if (!AwaitResult()) {
    Abandon();
    throw Failure{RanOutOfTime(procedure_, Describe(), limitSeconds_)};
  }
  PGresult* result = pq_->getResult(connection_);
  if (result == nullptr) {
    running_ = false;
    throw Failed(ServerText(pq_->errorMessage(connection_)));
  }
  if (pq_->resultStatus(result) != expected) Fail(result);
  return result;
}

// Makes the next row current (true), or ends the rows (false).
bool PostgresBackend::Fetch() {
  FreeRow();
  if (!copying_) return false;
  char* data = nullptr;
  int length = 0;
  const Input input = NextLine(data, length);
  if (input == Input::kTimedOut) {
    Abandon();
    throw Failure{RanOutOfTime(procedure_, Describe(), limitSeconds_)};
  }
  if (input == Input::kFailed) {
    copying_ = false;
    running_ = false;
    throw Failed(ServerText(pq_->errorMessage(connection_)));
  }
  if (length > 0) {
    row_ = data;
    SplitRow(static_cast<size_t>(length));
    return true;
  }
  // The rows have ended (-1) or the connection failed (-2); the statement's result says
  // which, and how.
  copying_ = false;
  pq_->clear(Take(PGRES_COMMAND_OK));
  Drain();
  return false;
}

// Splits the current row, a line of COPY's text format, into its values, decoded where
// they stand: an escape (\t, \n, \\ ...) is never shorter than what it stands for, and
// each value ends with a NUL written over the tab or line end after it.
void PostgresBackend::SplitRow(size_t length) {
  char* read = row_;
  char* end = row_ + length;  // libpq ends the line with a NUL of its own
  if (read < end && end[-1] == '\n') --end;
  for (;;) {
    char* value = read;
    char* write = read;
    if (end - read >= 2 && read[0] == '\\' && read[1] == 'N' &&
        (read + 2 == end || read[2] == '\t')) {
      fields_.push_back(Field{nullptr, 0});  // NULL
      read += 2;
    } else {
      while (read < end && *read != '\t') {
        if (*read == '\\' && read + 1 < end) {
          ++read;
          switch (*read) {
            case 'b': *write = '\b'; break;
            case 'f': *write = '\f'; break;
            case 'n': *write = '\n'; break;
            case 'r': *write = '\r'; break;
            case 't': *write = '\t'; break;
            case 'v': *write = '\v'; break;
            default: *write = *read;  // the backslash itself, or a character it quotes
          }
          ++write;
          ++read;
        } else {
          *write++ = *read++;
        }
      }
      fields_.push_back(Field{value, static_cast<size_t>(write - value)});
    }
    const bool last = read >= end;
    *write = '\0';
    if (last) break;
    ++read;  // past the tab
  }
  if (fields_.size() != columns_.size()) {
    throw Failed("the server sent a row of " + std::to_string(fields_.size()) + " values for " +
                 std::to_string(columns_.size()) + " columns");
  }
}

void PostgresBackend::FreeRow() {
  if (row_ != nullptr) pq_->freemem(row_);
  row_ = nullptr;
  fields_.clear();
}

void PostgresBackend::Fail(PGresult* result) {
  const char* state = pq_->resultErrorField(result, PG_DIAG_SQLSTATE);
  bool missing = state != nullptr && std::strcmp(state, "42883") == 0;  // undefined function
  // A cancelled statement (query_canceled) once the limit has passed is the server's
  // statement timeout; a cancel from elsewhere before it keeps the server's words. The
  // server times with the wall clock, so a little less than the limit counts too.
  bool canceled = state != nullptr && std::strcmp(state, "57014") == 0;
  bool outOfTime = canceled && limitSeconds_ > 0 &&
                   std::chrono::steady_clock::now() - started_ + kClockSlack >=
                       std::chrono::seconds(limitSeconds_);
  const char* text = pq_->resultErrorMessage(result);
  if (text == nullptr || *text == '\0') text = pq_->errorMessage(connection_);
  std::string message = ServerText(text, state);
  pq_->clear(result);
  Drain();
  if (missing) {
    throw Failure{"procedure " + Quoted(procedure_) + " does not exist in " + Describe()};
  }
  if (outOfTime) throw Failure{RanOutOfTime(procedure_, Describe(), limitSeconds_)};
  throw Failed(message);
}

Failure PostgresBackend::Failed(const std::string& why) const {
  return Failure{"procedure " + Quoted(procedure_) + " failed in " + Describe() + ": " + why};
}

PostgresBackend::Input PostgresBackend::NextLine(char*& data, int& length) {
  while ((length = pq_->getCopyData(connection_, &data, 1)) == 0) {
    const Input input = ReadInput();
    if (input != Input::kRead) return input;
  }
  return Input::kRead;
}

// Reads what the server still sends for the running statement (the rest of its rows
// among it), so that the connection is ready for the next one.
void PostgresBackend::Drain() {
  while (copying_) {
    char* data = nullptr;
    int length = 0;
    const Input input = NextLine(data, length);
    if (input == Input::kRead) {
      if (length > 0) {
        pq_->freemem(data);
      } else {
        copying_ = false;
      }
      continue;
    }
    if (input == Input::kTimedOut) {
      Abandon();
      return;
    }
    if (input == Input::kFailed) {  // libpq says so at the next statement
      copying_ = false;
      running_ = false;
      return;
    }
  }
  while (running_) {
    if (!AwaitResult()) {
      Abandon();
      return;
    }
    PGresult* rest = pq_->getResult(connection_);
    if (rest == nullptr) break;
    pq_->clear(rest);
  }
  running_ = false;
}

PostgresBackend::Input PostgresBackend::ReadInput() {
  using std::chrono::milliseconds;
  int ms = -1;
  if (limitSeconds_ > 0) {
    const auto deadline =
        started_ + std::chrono::seconds(limitSeconds_) + milliseconds(kServerGraceMs);
    auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Input::kTimedOut;
    ms = left.count() > 60000 ? 60000 : static_cast<int>(left.count());
  }
  if (!WaitReadable(pq_->socket(connection_), ms)) return Input::kRead;  // nothing yet
  return pq_->consumeInput(connection_) == 0 ? Input::kFailed : Input::kRead;
}

bool PostgresBackend::AwaitResult() {
  while (pq_->isBusy(connection_)) {
    const Input input = ReadInput();
    if (input == Input::kTimedOut) return false;
    if (input == Input::kFailed) return true;  // PQgetResult says how
  }
  return true;
}

void PostgresBackend::Abandon() {
  FreeRow();
  pq_->finish(connection_);
  connection_ = nullptr;
  running_ = false;
  copying_ = false;
}

void PostgresBackend::Finish() {
  if (pq_ == nullptr) return;
  FreeRow();
  if (running_) Drain();
}

size_t PostgresBackend::ColumnCount() const { return columns_.size(); }

const char* PostgresBackend::ColumnName(size_t column) const { return columns_[column].c_str(); }

ValueKind PostgresBackend::IntegerValue(size_t column, int64_t& value, bool& fits) {
  const Field& field = fields_[column];
  if (field.data == nullptr) return ValueKind::Null;
  ValueKind kind = kinds_[column];
  bool numeric = types_[column] == kNumeric;
  if (kind != ValueKind::Integer && !numeric) return kind;
  // A numeric value is an integer when its text is one ("12", not "12.5").
  if (ParseInteger(field.data, value, fits)) return ValueKind::Integer;
  return numeric ? ValueKind::Real : ValueKind::Other;
}

ValueKind PostgresBackend::TextValue(size_t column, TextView& text) {
  const Field& field = fields_[column];
  if (field.data == nullptr) return ValueKind::Null;
  text = TextView{field.data, field.length};
  return kinds_[column];
}

}  // namespace corvath
