#include "OdbcWatchdog.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvath {

namespace {

// How long a thread looks for the other before it sleeps: the caller for a call's return
// (most calls of a load take a few microseconds), the connection's thread for the next call
// (the caller reads a row in between).
constexpr std::chrono::microseconds kCallerLooks{50};
constexpr std::chrono::microseconds kWorkerLooks{200};

// Keeps this component loaded for the life of the process (see the header).
void KeepComponentLoaded() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepComponentLoaded), &module);
#else
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&KeepComponentLoaded), &info) != 0 &&
      info.dli_fname != nullptr) {
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
#endif
}

}  // namespace

struct OdbcWatchdog::Shared {
  Shared(std::shared_ptr<void> keep, std::function<void()> cancelCall)
      : keepAlive(std::move(keep)), cancel(std::move(cancelCall)) {}

  // Sets flag and wakes whoever sleeps on a change.
  void Set(std::atomic<bool>& flag) {
    flag.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }

  // Waits until done() holds or until is reached, looking for a while before it sleeps.
  // What done() says at the end.
  template <class Done>
  bool Await(Done done, std::chrono::microseconds looks, Clock::time_point until) {
    const Clock::time_point stopLooking = Clock::now() + looks;
    while (!done() && Clock::now() < stopLooking) std::this_thread::yield();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex);
    if (until == Clock::time_point::max()) {
      changed.wait(lock, done);
      return true;
    }
    return changed.wait_until(lock, until, done);
  }

  static bool IsSet(const std::atomic<bool>& flag) { return flag.load(std::memory_order_acquire); }

  const std::shared_ptr<void> keepAlive;
  const std::function<void()> cancel;
  std::mutex mutex;  // only for sleeping on changed
  std::condition_variable changed;
  std::function<void()> call;          // posted by the caller, taken by the worker
  std::exception_ptr thrown;           // by the last call
  std::atomic<bool> posted{false};     // a call waits to be made
  std::atomic<bool> returned{false};   // the posted call returned
  std::atomic<bool> cancelled{false};  // cancel returned
  std::atomic<bool> quit{false};       // the worker ends once no call runs
};

OdbcWatchdog::OdbcWatchdog(std::shared_ptr<void> keepAlive, std::function<void()> cancel)
    : shared_(std::make_shared<Shared>(std::move(keepAlive), std::move(cancel))) {
  std::shared_ptr<Shared> shared = shared_;
  worker_ = std::thread([shared] {
    auto next = [&shared] { return Shared::IsSet(shared->posted) || Shared::IsSet(shared->quit); };
    for (;;) {
      shared->Await(next, kWorkerLooks, Clock::time_point::max());
      if (!Shared::IsSet(shared->posted)) return;
      shared->posted.store(false, std::memory_order_relaxed);
      std::function<void()> call = std::move(shared->call);
      shared->call = nullptr;
      try {
        call();
      } catch (...) {
        shared->thrown = std::current_exception();
      }
      call = nullptr;  // what it owns goes here, on this thread
      shared->Set(shared->returned);
    }
  });
}

OdbcWatchdog::~OdbcWatchdog() {
  if (abandoned_) return;
  shared_->Set(shared_->quit);
  worker_.join();
}

OdbcWatchdog::Outcome OdbcWatchdog::Run(std::function<void()> call, const Deadline& deadline) {
  if (abandoned_) return Outcome::kAbandoned;
  Shared& shared = *shared_;
  shared.call = std::move(call);
  shared.thrown = nullptr;
  shared.returned.store(false, std::memory_order_relaxed);
  shared.Set(shared.posted);

  auto returned = [&shared] { return Shared::IsSet(shared.returned); };
  auto cancelled = [&shared] { return Shared::IsSet(shared.cancelled); };
  if (shared.Await(returned, kCallerLooks, deadline.cancelAt)) {
    if (shared.thrown) std::rethrow_exception(std::exchange(shared.thrown, nullptr));
    return Outcome::kReturned;
  }
  bool cancelling = false;
  if (deadline.cancelAt < deadline.giveUpAt && shared.cancel) {
    shared.cancelled.store(false, std::memory_order_relaxed);
    try {
      std::shared_ptr<Shared> held = shared_;
      canceller_ = std::thread([held] {
        held->cancel();
        held->Set(held->cancelled);
      });
      cancelling = true;
    } catch (const std::system_error&) {
      // No thread for the cancel: the call is only given up.
    }
  }
  const std::chrono::microseconds noLooks(0);
  if (!shared.Await(returned, noLooks, deadline.giveUpAt) ||
      (cancelling && !shared.Await(cancelled, noLooks, deadline.giveUpAt))) {
    Abandon();
    return Outcome::kAbandoned;
  }
  if (!cancelling) {
    if (shared.thrown) std::rethrow_exception(std::exchange(shared.thrown, nullptr));
    return Outcome::kReturned;
  }
  canceller_.join();
  shared.thrown = nullptr;
  return Outcome::kCancelled;
}

void OdbcWatchdog::Abandon() {
  abandoned_ = true;
  KeepComponentLoaded();
  shared_->Set(shared_->quit);
  worker_.detach();
  if (canceller_.joinable()) canceller_.detach();
}

}  // namespace corvath
