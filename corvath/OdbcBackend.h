// OdbcBackend.h: a server database through ODBC (the system's odbc32 on Windows,
// unixODBC elsewhere), for SQL Server, PostgreSQL and any other engine with an ODBC
// driver. A stored procedure runs as the call escape {CALL "<name>"}; its rows are
// fetched in batches of a few dozen, each row's values taken whole, texts as wide
// characters, so the driver's own code page plays no part.
//
// The driver is called on the connection's own thread under a deadline of the component's
// own (OdbcWatchdog.h), whatever the driver does about time: the login ends within
// kConnectTimeoutSeconds, and a procedure within its time limit and two seconds, after
// which the connection is given up.

#ifndef CORVATH_ODBCBACKEND_H
#define CORVATH_ODBCBACKEND_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Backend.h"
#include "OdbcWatchdog.h"

namespace corvath {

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
  // The connection with its handles and its current row, shared with the connection's
  // thread, on which all of its driver calls run (OdbcBackend.cpp).
  class Session;

  // The deadline of a call of the running procedure: its limit and a second, then a second
  // more, from its start; a call that begins later still gets those seconds.
  OdbcWatchdog::Deadline ProcedureDeadline() const;
  // Runs call within ProcedureDeadline(). Raises the Failure that call raises, and that the
  // procedure ran out of time when it had to be cancelled or given up.
  void Call(std::function<void()> call);
  // Disconnects (within a moment) and lets go of the session.
  void Release();
  // Whether a row of the batch is current; raises the failure that ended the rows.
  bool AtRow() const;

  const std::string template_;
  const ConnectionSettings settings_;       // a copy: the component may be given new ones
  const std::string where_;                 // Describe()
  std::shared_ptr<Session> session_;        // set by Open
  std::unique_ptr<OdbcWatchdog> watchdog_;  // the thread of session_, set with it
  bool givenUp_ = false;       // a call did not return in time: the connection is abandoned
  size_t current_ = 0;         // the current row in the session's batch
  std::string procedure_;      // the running procedure, for messages
  unsigned limitSeconds_ = 0;  // its time limit, 0: none
  OdbcWatchdog::Clock::time_point started_;  // when it started
};

}  // namespace corvath

#endif  // CORVATH_ODBCBACKEND_H
