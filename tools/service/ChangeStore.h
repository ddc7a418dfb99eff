// ChangeStore.h: the one way a change of the live state reaches the list center.
//
// The live state is the set of registered game servers with their online counts and
// leases. It changes in four ways: a server is registered (or registered again), its
// online count is set, it is removed, or its lease lapses. Every one of them, whether it
// comes from a request or from the lease clock, takes the same three steps:
//
//   accept  the API checks the request and makes a Change of it (on a network thread)
//   store   a ChangeStore keeps the change where the live state is kept and gives it its
//           place in that server's order (on the owner thread)
//   apply   the store hands the change to the LiveState, which applies it to the list
//           center that this process holds, on the owner thread, and reports what it did
//
// The store of a single service keeps the live state in this process alone
// (LocalChangeStore: storing is numbering). A store shared by several instances keeps
// each server's record with its lease outside the process and applies, through the same
// LiveState, both its own accepted changes and those that other instances stored; it
// numbers each server's changes in the order the shared store took them, so that every
// instance applies them in one order. LiveState::Apply drops a change older than the last
// one it applied for that server, so a change that arrives twice is applied once.
//
// RedisChangeStore (RedisChangeStore.h) is such a shared store.
//
// Threads: everything but Ready runs on the owner thread only (see LiveCenter), and a
// store's completions must come back to it (a store whose client runs its own event loop
// posts them to the owner's io_context).

#ifndef SERVERLIST_SERVICE_CHANGESTORE_H
#define SERVERLIST_SERVICE_CHANGESTORE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ListRecords.h"

namespace serverlist::service {

struct Change {
  enum class Type {
    kRegister,  // register the server in record, or refresh it when registered
    kOnline,    // set the registered server's online count to onlineCount
    kRemove,    // remove the registered server
    kExpire,    // its lease lapsed: remove it
    kRenew,     // the listed server's lease runs for `lease` from now; nothing else changes
                // (a shared store that finds the lease renewed elsewhere)
  };
  Type type = Type::kRegister;
  uint16_t kindId = 0;
  uint16_t serverId = 0;
  tagGameServer record{};    // kRegister: the whole record, host bytes included
  uint32_t onlineCount = 0;  // kOnline
  // kRegister, kOnline, kRenew: how long the lease runs from now; zero for the service's
  // own lease. A shared store passes on the lease of the instance that took the write, or
  // what is left of a lease it read.
  std::chrono::milliseconds lease{0};
  // The change's place in its server's order, given by the store; a later change of the
  // same server has a greater number.
  uint64_t sequence = 0;
};

// What applying a change did, for the answer to whoever asked for it.
struct Outcome {
  enum class Result {
    kRegistered,  // a new server is listed
    kRefreshed,   // a listed server was registered again with the same record
    kReplaced,    // a listed server was registered again with another record
    kUpdated,     // the online count was set
    kRemoved,     // the server is no longer listed
    kNotListed,   // no such server is registered
    kStale,       // the change was older than one already applied for the server
    kRefused,     // the component refused it (the reason says why)
  };
  Result result = Result::kRefused;
  std::string reason;  // kRefused: a sentence for the answer
};

// Where a change is applied: the owner of the list center.
class LiveState {
 public:
  virtual ~LiveState() = default;
  // Applies the stored change to the list center: the server's record, online count
  // and lease, the answers' versions and the event that tells of it.
  virtual Outcome Apply(const Change& change) = 0;
  // The servers listed now, as (KindID, ServerID): what a store that reads the whole
  // live state anew compares with what it read.
  virtual std::vector<std::pair<uint16_t, uint16_t>> Listed() const = 0;
};

class ChangeStore {
 public:
  virtual ~ChangeStore() = default;
  // Stores the change, applies it through the LiveState given to the store, and then
  // calls done with the outcome, on the owner thread. A change that cannot be stored
  // is never applied; done then receives kRefused with the reason.
  virtual void Submit(Change change, std::function<void(const Outcome&)> done) = 0;

  // Whether changes can be stored now; when they cannot, reason says why, in a sentence
  // for /readyz. Called from any thread.
  virtual bool Ready(std::string& reason) const {
    (void)reason;
    return true;
  }
  // Appends the store's own metric families (Prometheus text format).
  virtual void WriteMetrics(std::string& out) const { (void)out; }
  // Stops storing: changes submitted later are refused. Called before the list center
  // goes.
  virtual void Stop() {}
};

// The live state of one instance, held in this process only: storing a change is
// giving it the next number of its server.
class LocalChangeStore final : public ChangeStore {
 public:
  explicit LocalChangeStore(LiveState& state) : state_(state) {}
  void Submit(Change change, std::function<void(const Outcome&)> done) override {
    change.sequence = ++sequence_;
    done(state_.Apply(change));
  }

 private:
  LiveState& state_;
  // One counter serves every server: a later change of a server gets a greater number.
  uint64_t sequence_ = 0;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_CHANGESTORE_H
