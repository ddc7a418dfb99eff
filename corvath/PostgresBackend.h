// PostgresBackend.h: a PostgreSQL server. A stored procedure is a set-returning function
// without parameters; its rows arrive one at a time, as the lines of a COPY of its
// result (after the statement has been described for its columns), so a large result is
// never held whole. The server ends a procedure that runs past the component's time
// limit (QueryTimeoutSeconds) through the session's statement_timeout; a server that
// does not, the component gives up a little later itself. libpq itself is loaded when
// the first such backend is made (PqApi.h).

#ifndef CORVATH_POSTGRESBACKEND_H
#define CORVATH_POSTGRESBACKEND_H

#include <chrono>
#include <string>
#include <vector>

#include "Backend.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef unsigned int Oid;

namespace corvath {

struct PqApi;

class PostgresBackend final : public Backend {
 public:
  // settings.textA is the database, textB the user, textC the password.
  explicit PostgresBackend(const ConnectionSettings& settings);
  ~PostgresBackend() override;

  bool Open(std::string& reason) override;
  std::string Describe() const override;
  bool Start(const std::string& procedure) override;
  bool Step() override;
  void Finish() override;
  size_t ColumnCount() const override;
  const char* ColumnName(size_t column) const override;
  ValueKind IntegerValue(size_t column, int64_t& value, bool& fits) override;
  ValueKind TextValue(size_t column, TextView& text) override;

 private:
  // One value of the current row: its text, NUL-terminated, inside row_; data is null for
  // NULL.
  struct Field {
    const char* data;
    size_t length;
  };
  // How waiting for the server ended: something was read (or nothing yet), the time ran
  // out, or the connection failed.
  enum class Input { kRead, kTimedOut, kFailed };

  // What libpq or the server said, on one line; left out when it holds the password.
  std::string ServerText(const char* message, const char* state = nullptr) const;
  // Notes a statement sent (sent is libpq's answer); a Failure when it could not be.
  void Send(int sent);
  // The running statement's next result, which must have the status expected (libpq's
  // ExecStatusType); anything else is the procedure's failure.
  PGresult* Take(int expected);
  [[noreturn]] void Fail(PGresult* result);
  // The running procedure's failure, for the reason why.
  Failure Failed(const std::string& why) const;
  // Waits for the next line of the running COPY: length is its size (with data, for
  // PQfreemem), or -1 once the rows have ended or the connection failed (the statement's
  // result says which). Anything but kRead: the time ran out or the connection failed.
  Input NextLine(char*& data, int& length);
  bool Fetch();
  void SplitRow(size_t length);
  void FreeRow();
  void Drain();
  // Waits for the server within the procedure's time limit and a grace period, and reads
  // what it sent.
  Input ReadInput();
  // Waits until the running statement's next result can be taken without blocking.
  // False when the server has sent nothing by the time limit and a grace period.
  bool AwaitResult();
  // Closes a connection whose server did not answer in time; later procedures fail.
  void Abandon();

  const ConnectionSettings settings_;  // a copy: the component may be given new ones
  const PqApi* pq_;                    // libpq's functions, or null when it cannot be loaded
  std::string unloadable_;             // why libpq cannot be loaded, when pq_ is null
  PGconn* connection_ = nullptr;       // null until Open succeeds, and once abandoned
  char* row_ = nullptr;                // the current row as libpq gave it, decoded; or null
  std::vector<Field> fields_;          // the current row's values
  bool running_ = false;               // the server may still send results
  bool copying_ = false;               // the server may still send rows
  std::string procedure_;              // the running procedure, for messages
  unsigned limitSeconds_ = 0;          // the session's statement_timeout, in seconds; 0: none
  std::chrono::steady_clock::time_point started_;  // when the running procedure was sent
  std::vector<std::string> columns_;               // the result's column names
  std::vector<Oid> types_;                         // the result's column types
  std::vector<ValueKind> kinds_;                   // how the readers see each of them
};

}  // namespace corvath

#endif  // CORVATH_POSTGRESBACKEND_H
