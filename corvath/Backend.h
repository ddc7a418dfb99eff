// Backend.h: one database engine behind the database component.
//
// A backend opens a connection, runs one stored procedure at a time and walks its result
// row by row, streaming: only the current row is held (through ODBC, the current batch of
// a few dozen rows). It knows nothing of column names asked for by the caller, of integer
// widths or of GBK: the component does all of that on top of the few questions below, so
// every engine (SQLite, PostgreSQL, ODBC) reads and fails alike.
//
// Failures of the database are raised as Failure with a UTF-8 text that says what failed
// and where; the component turns them into the IADOError it throws. A backend never puts
// a password into a text.

#ifndef CORVATH_BACKEND_H
#define CORVATH_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvath {

// How long Open waits for a database server before it gives up, in seconds: the same
// for every engine.
constexpr unsigned kConnectTimeoutSeconds = 5;

// A database failure inside the component, before it becomes an IADOError.
struct Failure {
  std::string text;  // UTF-8, or bytes that came from the caller unchanged
};

// Where Connect goes, as SetConnection gave it.
struct ConnectionSettings {
  std::string address;
  uint32_t port = 0;
  std::string textA;  // SQLite: the file; a server: the database
  std::string textB;  // a server: the user
  std::string textC;  // a server: the password; never shown anywhere
};

// What the value of a column in the current row is, as the readers see it.
enum class ValueKind { Null, Integer, Real, Text, Other };

// A text of the current row; valid until the row changes.
struct TextView {
  const char* data;
  size_t length;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Opens the connection. False when it cannot be opened; reason then says why.
  virtual bool Open(std::string& reason) = 0;

  // Where this backend connects to, for messages ("the SQLite database file ...").
  virtual std::string Describe() const = 0;

  // Starts the procedure's result and makes its first row current. Returns false when
  // the result has no rows. Raises Failure when the procedure cannot be run.
  // REQUIRES: no result is open.
  virtual bool Start(const std::string& procedure) = 0;

  // Makes the next row current; false past the last row. Raises Failure.
  // REQUIRES: a result is open and a row is current.
  virtual bool Step() = 0;

  // Ends the open result, if any. Never fails.
  virtual void Finish() = 0;

  // The open result's columns. Known from Start on, also when there are no rows.
  virtual size_t ColumnCount() const = 0;
  virtual const char* ColumnName(size_t column) const = 0;

  // The current row's values, one call per read. REQUIRES: a row is current and
  // column < ColumnCount().
  //
  // The kind of the value; when it is Integer, value holds it, and fits is false when it
  // lies outside int64.
  virtual ValueKind IntegerValue(size_t column, int64_t& value, bool& fits) = 0;
  // The kind of the value and, unless it is Null, its text form in text (valid until the
  // row changes).
  virtual ValueKind TextValue(size_t column, TextView& text) = 0;
};

}  // namespace corvath

#endif  // CORVATH_BACKEND_H
