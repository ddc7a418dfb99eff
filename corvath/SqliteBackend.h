// SqliteBackend.h: the embedded engine. The database is one file, opened read-only and
// never created; a stored procedure is a view of the same name, and its rows are stepped
// one at a time.

#ifndef CORVATH_SQLITEBACKEND_H
#define CORVATH_SQLITEBACKEND_H

#include <string>

#include "Backend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvath {

class SqliteBackend final : public Backend {
 public:
  explicit SqliteBackend(std::string path);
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
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;                // as the caller gave it, for messages
  sqlite3* db_ = nullptr;           // null until Open succeeds
  sqlite3_stmt* result_ = nullptr;  // the running procedure, or null
  std::string procedure_;           // the procedure of result_, for messages
  char number_[24];                 // the text of an integer value, see Text
};

}  // namespace corvath

#endif  // CORVATH_SQLITEBACKEND_H
