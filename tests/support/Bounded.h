// Bounded.h: a test step that hangs when the code under test is wrong, run so that the test
// program cannot hang with it.

#ifndef SERVERLISTCENTER_TESTS_BOUNDED_H
#define SERVERLISTCENTER_TESTS_BOUNDED_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace dbtest {

// Runs body on a thread of its own and waits for it at most limit. A body that has not
// ended by then ends the test program at once, failing, with a message naming what: the
// thread cannot be stopped, and waiting for it could take for ever. What body throws is
// thrown here.
template <class Body>
void WithinTime(const char* what, std::chrono::seconds limit, Body body) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr thrown;
  std::thread thread([&] {
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "FAILED: %s did not end within %lld seconds; the test program stops\n",
                   what, static_cast<long long>(limit.count()));
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  thread.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_BOUNDED_H
