// ODBC calls end in bounded time whatever the driver does: a login that never ends is
// given up at the login limit, and a procedure whose server stops answering at its time
// limit and two seconds; the next connection works once the server answers again, and an
// abandoned connection holds no more than its thread and its socket, until its call
// returns (counted on Linux). The driver is PostgreSQL's, the server a real one (natively
// the test program's own, on Windows the one that catalogue_server_host serves), and the
// peers that misbehave are the test's own (LoopbackPeers.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <malloc.h>
#endif

#include "EngineFixture.h"
#include "LoopbackPeers.h"
#include "support/Bounded.h"
#include "support/ScopedEnvironment.h"

namespace dbtest {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The sample catalogue on a real PostgreSQL server, reached through the test ODBC driver.
Target ServedCatalogue() {
#if defined(_WIN32)
  Target target;
  auto served = [](const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) ADD_FAILURE() << name << " is not set: run through catalogue_server_host";
    return std::string(value != nullptr ? value : "");
  };
  target.address = "127.0.0.1";
  target.port = static_cast<uint32_t>(std::atoi(served("SLC_ODBC_TEST_PORT").c_str()));
  target.textA = served("SLC_ODBC_TEST_DATABASE");
  target.textB = served("SLC_ODBC_TEST_USER");
  target.textC = served("SLC_ODBC_TEST_PASSWORD");
  target.odbc = served("CORVATH_ODBC");
  return target;
#else
  return SampleCatalogue(Engine::Odbc);
#endif
}

Target At(Target target, uint16_t port) {
  target.port = port;
  return target;
}

// Connects to target, with CORVATH_ODBC holding its template.
bool ConnectThroughOdbc(IDataBase* db, const Target& target) {
  ScopedEnvironment odbc("CORVATH_ODBC", target.odbc.c_str());
  return ConnectTo(db, target);
}

// The error that running procedure raises ("<no error>" when it runs), within a bound
// that ends the test program should the run hang.
std::string RunProcedure(IDataBase* db, const char* procedure) {
  std::string error;
  WithinTime(procedure, std::chrono::seconds(60), [&] {
    db->SetProcedure(procedure);
    error = ErrorText([&] { db->Execute(true); });
  });
  return error;
}

// A new connection to target runs procedure.
void ExpectToRun(const Target& target, const char* procedure) {
  Component db;
  ASSERT_TRUE(ConnectThroughOdbc(db.get(), target)) << RunProcedure(db.get(), procedure);
  EXPECT_EQ(RunProcedure(db.get(), procedure), "<no error>");
}

// What the process holds is counted on Linux only: under wine the process's threads include
// wine's own, which come and go.
#if !defined(_WIN32)
// The entries of a /proc directory: the threads or the open files of this process.
size_t Entries(const char* directory) {
  size_t entries = 0;
  if (DIR* listing = ::opendir(directory)) {
    while (const dirent* entry = ::readdir(listing)) entries += entry->d_name[0] != '.';
    ::closedir(listing);
  }
  return entries;
}
// The threads of this process that are not among others (kernel thread ids).
size_t ThreadsBut(const std::vector<long>& others) {
  size_t threads = 0;
  if (DIR* listing = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      threads += std::find(others.begin(), others.end(), std::atol(entry->d_name)) == others.end();
    }
    ::closedir(listing);
  }
  return threads;
}
size_t Threads() { return ThreadsBut({}); }
size_t OpenFiles() { return Entries("/proc/self/fd") - 1; }  // less the listing's own

// What measure() gives once it is expected, or after a few seconds of waiting for that:
// threads and sockets go a moment after the calls that let go of them.
template <class Measure>
size_t Settled(size_t expected, Measure measure) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  size_t now = measure();
  while (now != expected && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = measure();
  }
  return now;
}

// What measure() gives once it has not changed for a quarter of a second (at most a few
// seconds of waiting): a count taken before anything happens, while what came before ends.
template <class Measure>
size_t Steady(Measure measure) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  size_t now = measure();
  Clock::time_point since = Clock::now();
  while (Clock::now() - since < std::chrono::milliseconds(250) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t next = measure();
    if (next != now) since = Clock::now();
    now = next;
  }
  return now;
}
#endif

// The threads of this process when made, expected again by ExpectAgain: the thread of a
// call given up ends once the call returns.
class ThreadsNow {
 public:
#if defined(_WIN32)
  void ExpectAgain() const {}
#else
  void ExpectAgain() const { EXPECT_EQ(Settled(threads_, Threads), threads_); }

 private:
  const size_t threads_ = Steady(Threads);
#endif
};

TEST(OdbcDeadline, ALoginThatNeverEndsIsGivenUpAtTheLoginLimit) {
  const Target served = ServedCatalogue();
  const struct {
    const char* what;
    FakePostgresServer::Behaviour behaviour;
  } cases[] = {
      {"a peer that takes the connection and never answers",
       FakePostgresServer::Behaviour::kSilent},
      // The driver waits for the answers to its own statements without a timeout.
      {"a peer that takes the login and never answers again",
       FakePostgresServer::Behaviour::kSilentAfterLogin},
  };
  ExpectToRun(served, "GSP_GP_LoadTypeInfo");  // the driver is loaded before threads are counted
  const ThreadsNow threads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FakePostgresServer peer(c.behaviour);
      Component db;
      const Clock::time_point start = Clock::now();
      bool connected = true;
      WithinTime("the login", std::chrono::seconds(60),
                 [&] { connected = ConnectThroughOdbc(db.get(), At(served, peer.Port())); });
      const double waited = SecondsSince(start);
      EXPECT_FALSE(connected);
      EXPECT_GE(waited, 4.5);
      EXPECT_LT(waited, 6.5);
      EXPECT_EQ(peer.Accepted(), 1u);
      const std::string error = RunProcedure(db.get(), "GSP_GP_LoadTypeInfo");
      EXPECT_TRUE(Contains(error, "cannot connect to the database")) << error;
      EXPECT_TRUE(Contains(error, "127.0.0.1:" + std::to_string(peer.Port()))) << error;
    }
    // The peer gone, the login given up returns and its thread ends.
    threads.ExpectAgain();
  }
  // The next connection to a server that answers works.
  ExpectToRun(served, "GSP_GP_LoadTypeInfo");
}

TEST(OdbcDeadline, AServerThatStopsAnsweringInAProcedureIsGivenUpAtItsLimitAndTwoSeconds) {
  const Target served = ServedCatalogue();
  const ScopedEnvironment limit("CORVATH_QUERY_TIMEOUT", "1");
  const struct {
    const char* what;
    FreezingProxy::Scope scope;
  } cases[] = {
      {"the session stops; the server still takes the cancel",
       FreezingProxy::Scope::kTheConnection},
      {"the whole server stops; the cancel waits as well", FreezingProxy::Scope::kEverything},
  };
  ExpectToRun(served, "GSP_GP_LoadTypeInfo");  // the driver is loaded before threads are counted
  const ThreadsNow threads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FreezingProxy proxy(static_cast<uint16_t>(served.port), "GSP_GP_LoadKindInfo", c.scope);
      const Target through = At(served, proxy.Port());
      Component db;
      ASSERT_TRUE(ConnectThroughOdbc(db.get(), through));
      EXPECT_EQ(RunProcedure(db.get(), "GSP_GP_LoadTypeInfo"), "<no error>");
      const Clock::time_point start = Clock::now();
      std::string error = RunProcedure(db.get(), "GSP_GP_LoadKindInfo");
      const double waited = SecondsSince(start);
      EXPECT_TRUE(proxy.Frozen());
      EXPECT_GE(waited, 2.5);
      EXPECT_LT(waited, 4.5);
      EXPECT_TRUE(Contains(error, "procedure \"GSP_GP_LoadKindInfo\" ran out of time")) << error;
      EXPECT_TRUE(Contains(error, "limit of 1 seconds")) << error;
      // The connection is given up: it says so at once.
      const Clock::time_point again = Clock::now();
      error = RunProcedure(db.get(), "GSP_GP_LoadTypeInfo");
      EXPECT_LT(SecondsSince(again), 0.5);
      EXPECT_TRUE(Contains(error, "the connection was given up")) << error;
      // Once the server answers again, a new connection works.
      proxy.Thaw();
      ExpectToRun(through, "GSP_GP_LoadKindInfo");
    }
    // The call given up (and its cancel) returned: their threads end.
    threads.ExpectAgain();
  }
}

#if !defined(_WIN32)
// What the process holds for each connection given up while its call waits in the driver,
// and that all of it goes once the call returns. Prints the figures.
TEST(OdbcDeadline, AnAbandonedConnectionHoldsAThreadAndASocketUntilItsCallReturns) {
  const Target served = ServedCatalogue();
  const ScopedEnvironment limit("CORVATH_QUERY_TIMEOUT", "1");
  FreezingProxy proxy(static_cast<uint16_t>(served.port), "GSP_GP_LoadKindInfo",
                      FreezingProxy::Scope::kTheConnection);
  const Target through = At(served, proxy.Port());
  // The first connection loads the driver, which stays.
  ExpectToRun(through, "GSP_GP_LoadTypeInfo");
  // The proxy's own threads and sockets are not the component's: they are counted apart (a
  // thread of the proxy that is ending is still listed for a moment after its work).
  auto componentThreads = [&proxy] { return ThreadsBut(proxy.ThreadIds()); };
  auto componentFiles = [&proxy] { return OpenFiles() - proxy.Held(); };
  const size_t threadsBefore = Steady(componentThreads);
  const size_t filesBefore = Steady(componentFiles);
  const size_t heapBefore = ::mallinfo2().uordblks;
  constexpr size_t kAbandoned = 3;
  for (size_t i = 0; i < kAbandoned; ++i) {
    Component db;
    ASSERT_TRUE(ConnectThroughOdbc(db.get(), through));
    EXPECT_TRUE(Contains(RunProcedure(db.get(), "GSP_GP_LoadKindInfo"), "ran out of time"));
  }
  const size_t threadsHeld = Settled(threadsBefore + kAbandoned, componentThreads) - threadsBefore;
  const size_t filesHeld = Settled(filesBefore + kAbandoned, componentFiles) - filesBefore;
  const double heapHeld = static_cast<double>(::mallinfo2().uordblks) - heapBefore;
  EXPECT_EQ(threadsHeld, kAbandoned);
  EXPECT_EQ(filesHeld, kAbandoned);
  std::printf(
      "%zu connections given up: %zu threads, %zu sockets and %.1f KiB of heap held (%.1f KiB "
      "each) while their calls wait\n",
      kAbandoned, threadsHeld, filesHeld, heapHeld / 1024, heapHeld / 1024 / kAbandoned);
  // The server answers again: each call returns, and its thread lets go of everything.
  proxy.Thaw();
  EXPECT_EQ(Settled(threadsBefore, componentThreads), threadsBefore);
  EXPECT_EQ(Settled(filesBefore, componentFiles), filesBefore);
  const double heapAfter = static_cast<double>(::mallinfo2().uordblks) - heapBefore;
  std::printf("once their calls returned: %.1f KiB of heap more than before\n", heapAfter / 1024);
}
#endif

}  // namespace
}  // namespace dbtest
