// OdbcWatchdog.h: a deadline of the component's own on the calls of one ODBC connection.
//
// A driver waits on the network as it sees fit: PostgreSQL's waits without end for the
// answers to its own statements at login, and hands the query timeout to the server, so a
// server that stops answering holds the call for good. So each call of a connection that
// may wait runs on the connection's own thread, and the caller waits for it until a
// deadline:
//   - at its cancel point, SQLCancel is called for the running statement, on a thread of
//     its own, as SQLCancel may wait too (PostgreSQL's driver connects to the server to
//     cancel);
//   - at its give-up point the connection is abandoned: the caller goes on at once, and the
//     two threads stay in the driver. Whichever of them returns last lets go of the
//     connection (keepAlive), if that ever happens.
// An abandoned thread still runs this component's code when its call returns, so from the
// first abandon on the component stays loaded for the life of the process.
//
// While a call waits, the caller and the connection's thread look for each other for a
// moment before they sleep: a load makes one call per row, and waking a sleeping thread
// costs more than most calls.

#ifndef CORVATH_ODBCWATCHDOG_H
#define CORVATH_ODBCWATCHDOG_H

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace corvath {

class OdbcWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // When a call is cancelled and when it is given up; without end unless set. When both
  // are the same point, the call is given up without being cancelled.
  struct Deadline {
    Clock::time_point cancelAt = Clock::time_point::max();
    Clock::time_point giveUpAt = Clock::time_point::max();
  };

  enum class Outcome {
    kReturned,   // the call returned before its cancel point
    kCancelled,  // it returned, and so did SQLCancel, by the give-up point
    kAbandoned,  // it or SQLCancel did not: the connection is given up
  };

  // Starts the connection's thread, which holds keepAlive (what the calls use) until it
  // ends. cancel cancels the running call, from another thread. Throws std::system_error
  // when no thread can be started.
  OdbcWatchdog(std::shared_ptr<void> keepAlive, std::function<void()> cancel);
  // Ends the connection's thread, unless it was abandoned.
  ~OdbcWatchdog();
  OdbcWatchdog(const OdbcWatchdog&) = delete;
  OdbcWatchdog& operator=(const OdbcWatchdog&) = delete;

  // Runs call on the connection's thread and waits for it as deadline says. What call
  // throws is thrown here when the outcome is kReturned. Once a call was abandoned, Run
  // returns kAbandoned at once.
  // REQUIRES: call refers to nothing but what keepAlive holds and what it owns itself: after
  // an abandon it runs on while the caller goes on.
  Outcome Run(std::function<void()> call, const Deadline& deadline);

 private:
  struct Shared;  // what the caller and the threads share; each holds it

  void Abandon();

  std::shared_ptr<Shared> shared_;
  std::thread worker_;     // makes the calls
  std::thread canceller_;  // calls cancel when a call passed its cancel point
  bool abandoned_ = false;
};

}  // namespace corvath

#endif  // CORVATH_ODBCWATCHDOG_H
