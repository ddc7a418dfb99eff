// RedisChangeStore.h: the live state shared by several instances of the service through
// one Redis. Each instance keeps answering reads from its own list center; every change
// goes through Redis, and every instance applies every change, in the order Redis took
// them, to its own center.
//
// What Redis holds, under the prefix (--redis-prefix, "serverlist:" by default):
//   PREFIX servers   a hash: for each registered server, the field "KIND:SERVER" and the
//                    value of 8 bytes of its lease's deadline (milliseconds of Redis's
//                    clock, a little-endian double) followed by its 64-byte record as
//                    the component lays it out (tagGameServer: online count, name and
//                    host bytes included)
//   PREFIX changes   a stream with one entry per change, trimmed to about
//                    --redis-stream-length entries: n (the change's number), t (r
//                    registered, o online count, d removed, x expired), f (the field), l
//                    (the lease in milliseconds, for r and o), c (the count, for o), r
//                    (the record, for r) and o (who wrote it: an instance and a request)
//   PREFIX count     the number of the last change
// Writes are Lua scripts (EVALSHA), each run by Redis as one step: it changes the hash,
// numbers each change (INCR) and appends it to the stream. The writes that reach the
// owner thread before its loop's next turn go in one script (at most 256), so a write
// costs one round trip to Redis, shared with the writes beside it, and Redis pays the
// script's own cost once for all of them. The change numbers are one order for all
// servers that every instance applies in. The lease deadlines are on Redis's clock, so
// a lease lapses the same way whichever instance took the last write.
//
// Two connections per instance, on the owner thread's event loop (RedisConnection.h):
// one for the scripts, one that follows the stream with XREAD BLOCK. Every instance
// applies every change in the order of its number, and answers a write once it is
// applied, with what applying it did: every instance applies the same changes in the
// same order, and a late message can never undo a later one. An instance's own writes
// are applied when the script's answer numbers them, if every change before them is
// applied already (else they wait for the stream); their entries are then passed over.
//
// Starting and after any fault: connect both, load the scripts, and read the whole
// registry with one script that also returns the stream's last entry and the change
// number at that moment, so the read and the place to follow from are one point of
// Redis's history; servers this instance lists that the registry lacks are removed,
// the others are registered as read with what is left of their leases, and following
// goes on from that entry: nothing lost, nothing applied twice. The same read removes
// (and announces in the stream) every lease that lapsed meanwhile. A change number that
// is not the next one (the stream was trimmed past this instance's place, or Redis lost
// its data) means a read of the whole registry again.
//
// The fence: each write carries the latest time, on Redis's clock, at which this instance
// still waits for its answer, so that a write Redis finds on its connection after a stop
// is refused instead of stored unanswered. Redis's clock is read with the registry and
// again every 30 s, and at once when Redis refuses a write as late that this instance had
// not given up on: a clock of Redis that jumped, or drifted from this one's, then costs
// one refused write, not all of them.
//
// Leases: each instance's lease timer asks Redis to expire the server; the script
// removes it only when its deadline has passed on Redis's clock, so exactly one
// instance's request removes it and every instance applies that one entry. When the
// lease was renewed meanwhile, the instance takes what Redis says is left.
//
// When Redis is gone (refused, closed, or silent for --redis-timeout): writes are refused
// with the reason (a write is answered as stored only once Redis has it), /readyz says
// why, the instance keeps answering reads with what it holds and keeps its leases
// (nothing can renew them meanwhile), and connects again with backoff (0.1 s, doubling,
// at most 5 s); a write that was under way when the connection failed is answered 503
// too, as it may or may not have been stored.

#ifndef SERVERLIST_SERVICE_REDISCHANGESTORE_H
#define SERVERLIST_SERVICE_REDISCHANGESTORE_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/ChangeStore.h"
#include "service/RedisConnection.h"

namespace serverlist::service {

struct RedisSettings {
  std::string host = "127.0.0.1";  // a name (resolved at each connect) or an address
  uint16_t port = 6379;
  std::optional<std::string> password;  // for AUTH; never shown anywhere
  std::string prefix = "serverlist:";
  std::chrono::milliseconds timeout{2000};  // the longest Redis may take to answer
  uint64_t streamLength = 100000;           // entries the stream keeps, about
  std::chrono::milliseconds lease{15000};   // the lease this instance's writes give
};

class RedisChangeStore final : public ChangeStore {
 public:
  RedisChangeStore(boost::asio::io_context& owner, LiveState& state, RedisSettings settings);
  ~RedisChangeStore() override;
  RedisChangeStore(const RedisChangeStore&) = delete;
  RedisChangeStore& operator=(const RedisChangeStore&) = delete;

  // Starts connecting; synced is called once, after the first read of the registry.
  void Start(std::function<void()> synced);
  void Stop() override;

  void Submit(Change change, std::function<void(const Outcome&)> done) override;
  bool Ready(std::string& reason) const override;
  void WriteMetrics(std::string& out) const override;

  // "HOST:PORT", for messages.
  std::string Where() const;

 private:
  enum class State {
    kStopped,
    kConnecting,  // resolving, connecting, loading the scripts, reading the registry
    kFollowing,   // synced: writes are stored and the stream is followed
    kResyncing,   // reading the registry again on the same connections
    kWaiting,     // after a fault, until the next attempt
  };
  struct Pending;

  void Connect();
  void Opened(const boost::asio::ip::address& address);
  void Sync();
  void Synced(redisReply* reply);
  void Follow();
  void Followed(redisReply* reply);
  bool ApplyEntry(const redisReply& entry);
  void Flush();
  void Stored(const std::vector<uint64_t>& batch, redisReply* reply);
  void ApplyStored(const std::vector<uint64_t>& batch);
  void Stored(uint64_t request, const redisReply& result);
  void Answer(uint64_t request, const Outcome& outcome);
  void Settle(Pending& pending, const std::set<std::pair<uint16_t, uint16_t>>& listed);
  void ApplyGone();
  void Fault(const std::string& reason);
  // Ticks a few times per --redis-timeout and faults a connection that went silent; a tick
  // that comes late (this process was not running) judges nothing, unless the last one was
  // late too.
  void Watch(bool lastWasLate = false);
  // Reads Redis's clock again (TIME), for the fence of the writes that follow.
  void ReadClock();
  void SetState(State state, const std::string& reason);
  std::string Key(const char* name) const { return settings_.prefix + name; }
  // A command on a connection, its reply handed on only while the connection it was
  // given on is the current one.
  void Send(const std::shared_ptr<RedisConnection>& connection,
            const std::vector<std::string_view>& words, std::function<void(redisReply*)> handle);
  // Checks a reply of a command that must succeed; on failure, a fault naming what.
  bool Failed(redisReply* reply, const std::string& what);

  boost::asio::io_context& owner_;
  LiveState& state_;
  const RedisSettings settings_;
  const std::string instance_;  // this process, in the stream entries it writes
  const std::string serversKey_, streamKey_, countKey_;
  const std::string maxLength_;  // of the stream, as the scripts take it

  State stateNow_ = State::kStopped;
  uint64_t generation_ = 0;  // of the current connections; replies of older ones are dropped
  std::shared_ptr<RedisConnection> writer_, follower_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer retry_, watchdog_;
  std::chrono::milliseconds backoff_;
  std::chrono::steady_clock::time_point since_;     // when the state was last entered
  std::chrono::steady_clock::time_point awaiting_;  // the outstanding handshake or read
  bool awaitingReply_ = false;                      // a handshake or registry read is outstanding
  std::chrono::steady_clock::time_point readSent_;  // the outstanding XREAD
  bool reading_ = false;
  std::string sha_;  // of the write script, as SCRIPT LOAD gave it
  // Redis's clock (milliseconds) as the last read of the registry gave it, and when that
  // answer came: what the fence of a write is reckoned from.
  double redisClock_ = 0;
  std::chrono::steady_clock::time_point redisClockRead_;
  bool clockAsked_ = false;       // a TIME is under way
  bool outage_ = false;           // a fault was logged and no read of the registry followed yet
  std::string lastFault_;         // its reason
  std::string position_ = "0-0";  // the ID of the last stream entry read
  uint64_t followed_ = 0;         // the number of the last change read from the stream
  // The number of the last change applied: ahead of followed_ by this instance's own
  // writes that were applied when Redis numbered them, before the stream brought them.
  uint64_t applied_ = 0;
  std::function<void()> synced_;

  uint64_t nextRequest_ = 0;
  std::map<uint64_t, std::unique_ptr<Pending>> pending_;  // by request number, oldest first
  std::vector<uint64_t> queued_;  // pending, not yet sent: the next script's
  bool flushPosted_ = false;      // a Flush is posted to the owner's loop
  // Servers whose record Redis lacked when their lease was to be expired, with the change
  // number then: removed if still listed from before it, once that change is applied.
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> gone_;

  std::atomic<bool> ready_{false};
  mutable std::mutex reasonMutex_;
  std::string reason_;  // why not ready

  struct Figures {
    uint64_t syncs = 0, faults = 0, commands = 0, stored = 0, refused = 0, applied = 0, reads = 0;
    double lastSync = 0;
  } figures_;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_REDISCHANGESTORE_H
