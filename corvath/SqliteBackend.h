// SqliteBackend.h: the embedded engine. The database is one regular file, opened
// read-only and never created; a stored procedure is a view of the same name, and its
// rows are stepped one at a time. A procedure runs under the component's time limit
// (QueryTimeoutSeconds), and a lock another connection holds is waited for a moment. A
// relative file name is opened in the component's SQLite directory (SqliteDirectory)
// when one is set, else in the working directory.

#ifndef CORVATH_SQLITEBACKEND_H
#define CORVATH_SQLITEBACKEND_H

#include <chrono>
#include <string>

#include "Backend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvath {

class SqliteBackend final : public Backend {
 public:
  // path is the file as the host named it; directory is where a relative path is
  // opened (empty: the working directory).
  SqliteBackend(const std::string& path, const std::string& directory);
  ~SqliteBackend() override;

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
  using Clock = std::chrono::steady_clock;

  [[noreturn]] void Fail(const std::string& what) const;
  // SQLite's progress handler: interrupts the running statement once its deadline passed.
  static int OnProgress(void* self);

  std::string path_;                // the file opened: in directory when relative, for messages
  sqlite3* db_ = nullptr;           // null until Open succeeds
  sqlite3_stmt* result_ = nullptr;  // the running procedure, or null
  std::string procedure_;           // the procedure of result_, for messages
  unsigned limitSeconds_ = 0;       // the time limit of a procedure; 0: none
  Clock::time_point deadline_;      // when the running procedure runs out of time
  bool timedOut_ = false;           // OnProgress interrupted the running procedure
  char number_[24];                 // the text of an integer value, see Text
};

}  // namespace corvath

#endif  // CORVATH_SQLITEBACKEND_H
