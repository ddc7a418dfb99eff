// OdbcBackend.h: a server database through ODBC (the system's odbc32 on Windows,
// unixODBC elsewhere), for SQL Server, PostgreSQL and any other engine with an ODBC
// driver. A stored procedure runs as the call escape {CALL "<name>"}; the rows are
// fetched one at a time and the current row's values are taken whole, texts as wide
// characters, so the driver's own code page plays no part.

#ifndef CORVATH_ODBCBACKEND_H
#define CORVATH_ODBCBACKEND_H

#include <cstdint>
#include <string>
#include <vector>

#include "Backend.h"

namespace corvath {

struct OdbcApi;

class OdbcBackend final : public Backend {
 public:
  // templateText is the connection string with $ADDRESS and its siblings in it;
  // settings.textA is the database, textB the user, textC the password.
  OdbcBackend(std::string templateText, const ConnectionSettings& settings);
  ~OdbcBackend() override;
  OdbcBackend(const OdbcBackend&) = delete;
  OdbcBackend& operator=(const OdbcBackend&) = delete;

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
  // One column of the open result and its value in the current row.
  struct Column {
    std::string name;
    ValueKind kind = ValueKind::Other;  // by the column's SQL type
    bool numeric = false;               // NUMERIC or DECIMAL: whole values read as integers
    bool null = true;                   // the current row's value
    int64_t integer = 0;                // when kind is Integer
    std::string text;                   // UTF-8; for Integer columns made on demand
    bool haveText = false;
  };

  // The driver's diagnostics for handle, one line, without the password.
  std::string Diagnostics(int16_t handleType, void* handle, std::string* state = nullptr) const;
  [[noreturn]] void Fail(const std::string& what, int16_t handleType, void* handle) const;
  // Makes sure that the session cannot write; false, with the reason, when it cannot.
  bool MakeReadOnly(std::string& reason);
  // Takes every value of the row just fetched.
  void TakeRow();
  void Release();

  const std::string template_;
  const ConnectionSettings settings_;  // a copy: the component may be given new ones
  const OdbcApi* api_ = nullptr;       // set by Open
  void* environment_ = nullptr;
  void* connection_ = nullptr;  // allocated by Open
  bool connected_ = false;      // SQLDriverConnect succeeded
  void* statement_ = nullptr;   // one statement, reused for every procedure
  bool cursorOpen_ = false;
  std::string procedure_;  // the running procedure, for messages
  unsigned timeout_ = 0;   // the running procedure's time limit in seconds, 0: none
  std::vector<Column> columns_;
  std::vector<uint16_t> wide_;    // a buffer for SQLGetData's wide texts
  std::vector<uint16_t> pieces_;  // a long text's pieces, joined
};

}  // namespace corvath

#endif  // CORVATH_ODBCBACKEND_H
