#include "service/RedisChangeStore.h"

#include <hiredis/hiredis.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <random>
#include <set>

#include "service/LiveCenter.h"
#include "service/Metrics.h"

namespace serverlist::service {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What every script begins with: its keys, Redis's clock in milliseconds, and the one way
// a change is numbered and appended to the stream. ARGV[1] is the stream's length.
constexpr const char kPrelude[] = R"lua(
local servers, stream, counter = KEYS[1], KEYS[2], KEYS[3]
local function now()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function append(...)
  local n = redis.call('INCR', counter)
  redis.call('XADD', stream, 'MAXLEN', '~', ARGV[1], '*', 'n', n, ...)
  return n
end
local function entry(deadline, record)
  return struct.pack('<d', deadline) .. record
end
)lua";

// The words of one change in the write script's arguments: its type (r register, o online
// count, d remove, x expire), the server's field, who writes (instance/request), the lease
// in milliseconds (r, o), the record (r) or the count (o), and where the record holds the
// count (o: bytes from its start).
constexpr int kChangeWords = 6;

// The writes that reached the owner thread together, as one script: ARGV[2] is the fence
// that refuses them all when they reach Redis after their instance gave up waiting for
// them (on Redis's clock), ARGV[3] how many changes follow, kChangeWords words each. It
// answers one result per change, in order: the number of the change it appended; 0 when
// the server is not registered; for an expiry, {-1, the last change's number} when the
// server is not registered and {-2, milliseconds left} when its lease was renewed.
constexpr const char kWriteScript[] = R"lua(
local clock = now()
if clock > tonumber(ARGV[2]) then
  return redis.error_reply('LATE the change reached Redis after its instance gave up on it')
end
local results = {}
for i = 0, tonumber(ARGV[3]) - 1 do
  local at = 4 + i * 6
  local t, f, o, l, p = ARGV[at], ARGV[at + 1], ARGV[at + 2], ARGV[at + 3], ARGV[at + 4]
  local result = 0
  if t == 'r' then
    redis.call('HSET', servers, f, entry(clock + tonumber(l), p))
    result = append('t', 'r', 'f', f, 'l', l, 'o', o, 'r', p)
  elseif t == 'o' then
    local value = redis.call('HGET', servers, f)
    if value then
      local count = 8 + tonumber(ARGV[at + 5])
      redis.call('HSET', servers, f, entry(clock + tonumber(l), value:sub(9, count) ..
        struct.pack('<I4', tonumber(p)) .. value:sub(count + 5)))
      result = append('t', 'o', 'f', f, 'l', l, 'o', o, 'c', p)
    end
  elseif t == 'd' then
    if redis.call('HDEL', servers, f) == 1 then result = append('t', 'd', 'f', f, 'o', o) end
  else
    local value = redis.call('HGET', servers, f)
    if not value then
      result = {-1, tonumber(redis.call('GET', counter) or '0')}
    else
      local left = struct.unpack('<d', value) - clock
      if left > 0 then
        result = {-2, left}
      else
        redis.call('HDEL', servers, f)
        result = append('t', 'x', 'f', f, 'o', o)
      end
    end
  end
  results[#results + 1] = result
end
return results
)lua";

// The most changes one script takes: Redis runs nothing else meanwhile.
constexpr size_t kBatchLimit = 256;

// The whole registry and the place in the stream that it covers, read in one step:
// {the last change's number, the last entry's ID, Redis's clock, {field, value, ...}}.
// The leases that lapsed meanwhile are expired first, each announced in the stream. It
// writes (the counter, unchanged) before anything else, so that a Redis that cannot take
// writes (a replica) refuses the read as well, and the instance is not ready on it.
constexpr const char kRegistryScript[] = R"lua(
redis.call('INCRBY', counter, 0)
local clock = now()
local all = redis.call('HGETALL', servers)
local live = {}
for i = 1, #all, 2 do
  if struct.unpack('<d', all[i + 1]) <= clock then
    redis.call('HDEL', servers, all[i])
    append('t', 'x', 'f', all[i], 'o', '')
  else
    live[#live + 1] = all[i]
    live[#live + 1] = all[i + 1]
  end
end
local last = redis.call('XREVRANGE', stream, '+', '-', 'COUNT', 1)
return {tonumber(redis.call('GET', counter) or '0'), last[1] and last[1][1] or '0-0', clock, live}
)lua";

std::string ScriptText(const char* body) { return std::string(kPrelude) + body; }

// How long an XREAD waits for new entries before it answers empty; it doubles as the
// heartbeat that tells a Redis that stopped answering.
constexpr milliseconds kBlock{1000};
constexpr const char kBlockText[] = "1000";
constexpr const char kReadCount[] = "1000";
constexpr milliseconds kClockAge{30000};  // Redis's clock is read again after this long
constexpr milliseconds kFirstBackoff{100};
constexpr milliseconds kLastBackoff{5000};

constexpr size_t kRecordBytes = sizeof(tagGameServer);
constexpr size_t kValueBytes = 8 + kRecordBytes;  // the deadline, then the record

std::string_view Text(const redisReply* reply) {
  if (reply == nullptr || reply->str == nullptr) return {};
  return std::string_view(reply->str, reply->len);
}

bool Number(std::string_view text, uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string Field(uint16_t kindId, uint16_t serverId) {
  return std::to_string(kindId) + ":" + std::to_string(serverId);
}

bool ParseField(std::string_view field, uint16_t& kindId, uint16_t& serverId) {
  size_t colon = field.find(':');
  uint64_t kind = 0, server = 0;
  if (colon == std::string_view::npos || !Number(field.substr(0, colon), kind) ||
      !Number(field.substr(colon + 1), server) || kind > 0xFFFF || server > 0xFFFF) {
    return false;
  }
  kindId = static_cast<uint16_t>(kind);
  serverId = static_cast<uint16_t>(server);
  return true;
}

// The deadline at the start of a registry value: a little-endian double.
double Deadline(std::string_view value) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(value[i]);
  double deadline;
  std::memcpy(&deadline, &bits, sizeof deadline);
  return deadline;
}

std::string RandomInstance() {
  std::random_device device;
  uint64_t value = (uint64_t{device()} << 32) | device();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string SecondsText(milliseconds time) {
  std::string text = MetricNumber(static_cast<double>(time.count()) / 1000.0);
  return text + " s";
}

// The replies that say this connection cannot take writes as it is: scripts gone, a
// replica, a server still loading or without its master, a password wanted.
bool ConnectionCannotWrite(std::string_view error) {
  for (std::string_view code : {"NOSCRIPT", "READONLY", "LOADING", "MASTERDOWN", "NOAUTH"}) {
    if (error.substr(0, code.size()) == code) return true;
  }
  return false;
}

}  // namespace

struct RedisChangeStore::Pending {
  Change change;
  std::function<void(const Outcome&)> done;
  Clock::time_point sent;
  uint64_t number = 0;  // the change's number, once Redis has stored it
};

RedisChangeStore::RedisChangeStore(boost::asio::io_context& owner, LiveState& state,
                                   RedisSettings settings)
    : owner_(owner),
      state_(state),
      settings_(std::move(settings)),
      instance_(RandomInstance()),
      serversKey_(Key("servers")),
      streamKey_(Key("changes")),
      countKey_(Key("count")),
      maxLength_(std::to_string(settings_.streamLength)),
      resolver_(owner),
      retry_(owner),
      watchdog_(owner),
      backoff_(kFirstBackoff) {}

RedisChangeStore::~RedisChangeStore() {
  ++generation_;  // nothing of what the connections still call back is taken
  if (writer_) writer_->Close();
  if (follower_) follower_->Close();
}

std::string RedisChangeStore::Where() const {
  const bool v6 = settings_.host.find(':') != std::string::npos;
  return (v6 ? "[" + settings_.host + "]" : settings_.host) + ":" + std::to_string(settings_.port);
}

void RedisChangeStore::Start(std::function<void()> synced) {
  synced_ = std::move(synced);
  Connect();
  Watch();
}

void RedisChangeStore::Stop() {
  if (stateNow_ == State::kStopped) return;
  SetState(State::kStopped, "the service is stopping");
  ++generation_;
  retry_.cancel();
  watchdog_.cancel();
  resolver_.cancel();
  if (writer_) writer_->Close();
  if (follower_) follower_->Close();
  writer_.reset();
  follower_.reset();
  queued_.clear();
  flushPosted_ = false;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& entry : pending) {
    entry.second->done({Outcome::Result::kRefused, "the service is stopping"});
  }
}

void RedisChangeStore::SetState(State state, const std::string& reason) {
  stateNow_ = state;
  since_ = Clock::now();
  {
    std::lock_guard<std::mutex> lock(reasonMutex_);
    reason_ = reason;
  }
  ready_ = state == State::kFollowing || state == State::kResyncing;
}

bool RedisChangeStore::Ready(std::string& reason) const {
  if (ready_) return true;
  std::lock_guard<std::mutex> lock(reasonMutex_);
  reason = "the shared list in Redis at " + Where() + " is out of reach (" + reason_ +
           "): this instance answers reads with what it holds and refuses writes";
  return false;
}

void RedisChangeStore::Send(const std::shared_ptr<RedisConnection>& connection,
                            const std::vector<std::string_view>& words,
                            std::function<void(redisReply*)> handle) {
  ++figures_.commands;
  const uint64_t generation = generation_;
  connection->Command(words, [this, generation, handle = std::move(handle)](redisReply* reply) {
    if (generation == generation_) handle(reply);
  });
}

bool RedisChangeStore::Failed(redisReply* reply, const std::string& what) {
  // No reply: the connection ended, and its end comes next with the reason.
  if (reply == nullptr) return true;
  if (reply->type == REDIS_REPLY_ERROR) {
    Fault("Redis refused " + what + ": " + std::string(Text(reply)));
    return true;
  }
  return false;
}

void RedisChangeStore::Connect() {
  SetState(State::kConnecting, outage_ ? lastFault_ + "; connecting again" : "connecting");
  awaitingReply_ = true;
  awaiting_ = Clock::now();
  const uint64_t generation = ++generation_;
  resolver_.async_resolve(
      settings_.host, std::to_string(settings_.port),
      [this, generation](const boost::system::error_code& error,
                         const boost::asio::ip::tcp::resolver::results_type& results) {
        if (generation != generation_) return;
        if (error || results.empty()) {
          Fault("cannot find the address of " + settings_.host + ": " + error.message());
          return;
        }
        Opened(results.begin()->endpoint().address());
      });
}

void RedisChangeStore::Opened(const boost::asio::ip::address& address) {
  const uint64_t generation = generation_;
  auto closed = [this, generation](const std::string& error) {
    if (generation == generation_) Fault(error);
  };
  std::string error;
  writer_ = RedisConnection::Open(owner_, address.to_string(), settings_.port, closed, error);
  if (writer_) {
    follower_ = RedisConnection::Open(owner_, address.to_string(), settings_.port, closed, error);
  }
  if (!writer_ || !follower_) {
    Fault(error);
    return;
  }
  // All of it leaves at once, behind the connect: one round trip.
  const std::string names[2] = {"serverlist-" + instance_ + "-writes",
                                "serverlist-" + instance_ + "-follows"};
  const std::shared_ptr<RedisConnection> connections[2] = {writer_, follower_};
  for (int i = 0; i < 2; ++i) {
    if (settings_.password) {
      Send(connections[i], {"AUTH", *settings_.password},
           [this](redisReply* reply) { Failed(reply, "the password (AUTH)"); });
    }
    Send(connections[i], {"CLIENT", "SETNAME", names[i]},
         [this](redisReply* reply) { Failed(reply, "CLIENT SETNAME"); });
  }
  Send(writer_, {"SCRIPT", "LOAD", ScriptText(kWriteScript)}, [this](redisReply* reply) {
    if (!Failed(reply, "SCRIPT LOAD")) sha_ = std::string(Text(reply));
  });
  Sync();
}

void RedisChangeStore::Sync() {
  awaitingReply_ = true;
  awaiting_ = Clock::now();
  Send(writer_,
       {"EVAL", ScriptText(kRegistryScript), "3", serversKey_, streamKey_, countKey_, maxLength_},
       [this](redisReply* reply) { Synced(reply); });
}

void RedisChangeStore::Synced(redisReply* reply) {
  awaitingReply_ = false;
  if (Failed(reply, "the read of the registry")) return;
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 4 ||
      reply->element[0]->type != REDIS_REPLY_INTEGER ||
      reply->element[2]->type != REDIS_REPLY_INTEGER ||
      reply->element[3]->type != REDIS_REPLY_ARRAY) {
    Fault("Redis answered the read of the registry with something else");
    return;
  }
  const uint64_t number = static_cast<uint64_t>(reply->element[0]->integer);
  const double clock = static_cast<double>(reply->element[2]->integer);
  redisClock_ = clock;
  redisClockRead_ = Clock::now();

  // What the registry holds, each server with what is left of its lease.
  std::map<std::pair<uint16_t, uint16_t>, std::pair<tagGameServer, milliseconds>> registry;
  const redisReply& live = *reply->element[3];
  for (size_t i = 0; i + 1 < live.elements; i += 2) {
    uint16_t kindId = 0, serverId = 0;
    std::string_view value = Text(live.element[i + 1]);
    if (!ParseField(Text(live.element[i]), kindId, serverId) || value.size() != kValueBytes) {
      ServiceLog("the registry in Redis holds a field that is not a server's: '" +
                 std::string(Text(live.element[i])) + "' (left out)");
      continue;
    }
    auto& [record, left] = registry[{kindId, serverId}];
    std::memcpy(&record, value.data() + 8, kRecordBytes);
    record.KindID = kindId;
    record.ServerID = serverId;
    left = milliseconds(std::max<int64_t>(1, static_cast<int64_t>(Deadline(value) - clock)));
  }
  // What this instance lists is brought in line with it: removed where the registry
  // lacks it, registered as read (with what is left of its lease) where it holds it. A
  // change without a number is applied whatever was applied before: the read is later
  // than anything this instance applied.
  for (const auto& server : state_.Listed()) {
    if (registry.count(server) != 0) continue;
    Change change;
    change.type = Change::Type::kRemove;
    change.kindId = server.first;
    change.serverId = server.second;
    state_.Apply(change);
  }
  for (const auto& [server, read] : registry) {
    Change change;
    change.type = Change::Type::kRegister;
    change.kindId = server.first;
    change.serverId = server.second;
    change.record = read.first;
    change.lease = read.second;
    state_.Apply(change);
  }
  applied_ = followed_ = number;
  position_ = std::string(Text(reply->element[1]));
  gone_.clear();
  // The writes stored before the read are in it; their entries will not be read.
  if (!pending_.empty()) {
    std::set<std::pair<uint16_t, uint16_t>> listed;
    for (const auto& server : state_.Listed()) listed.insert(server);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second->number != 0 && it->second->number <= number) {
        Settle(*it->second, listed);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ++figures_.syncs;
  figures_.lastSync = WallClock();
  const std::string what =
      std::to_string(registry.size()) + " server" + (registry.size() == 1 ? "" : "s") +
      " registered; following its changes from change " + std::to_string(number);
  if (figures_.syncs == 1) {
    ServiceLog("shared through Redis at " + Where() + " as serverlist-" + instance_ + ": " + what);
  } else if (stateNow_ == State::kResyncing) {
    ServiceLog("read the registry in Redis at " + Where() + " again: " + what);
  } else {
    ServiceLog("Redis at " + Where() + " is back: read the registry, " + what);
  }
  outage_ = false;
  SetState(State::kFollowing, std::string());
  backoff_ = kFirstBackoff;
  if (synced_) {
    auto synced = std::move(synced_);
    synced_ = nullptr;
    synced();
  }
  Follow();
}

void RedisChangeStore::Follow() {
  reading_ = true;
  readSent_ = Clock::now();
  ++figures_.reads;
  Send(follower_,
       {"XREAD", "COUNT", kReadCount, "BLOCK", kBlockText, "STREAMS", streamKey_, position_},
       [this](redisReply* reply) { Followed(reply); });
}

void RedisChangeStore::Followed(redisReply* reply) {
  reading_ = false;
  if (Failed(reply, "following the stream of changes (XREAD)")) return;
  if (reply->type != REDIS_REPLY_NIL) {
    // {{stream, {{id, {field, value, ...}}, ...}}}
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 1 ||
        reply->element[0]->type != REDIS_REPLY_ARRAY || reply->element[0]->elements != 2 ||
        reply->element[0]->element[1]->type != REDIS_REPLY_ARRAY) {
      Fault("Redis answered XREAD with something else");
      return;
    }
    const redisReply& entries = *reply->element[0]->element[1];
    for (size_t i = 0; i < entries.elements; ++i) {
      if (!ApplyEntry(*entries.element[i])) return;  // a read of the registry takes over
    }
    ApplyGone();
  }
  Follow();
}

bool RedisChangeStore::ApplyEntry(const redisReply& entry) {
  if (entry.type != REDIS_REPLY_ARRAY || entry.elements != 2 ||
      entry.element[1]->type != REDIS_REPLY_ARRAY) {
    Fault("an entry of the stream of changes is not an entry");
    return false;
  }
  std::string_view number, type, field, lease, count, record, origin;
  const redisReply& fields = *entry.element[1];
  for (size_t i = 0; i + 1 < fields.elements; i += 2) {
    std::string_view name = Text(fields.element[i]);
    std::string_view value = Text(fields.element[i + 1]);
    if (name.size() != 1) continue;
    switch (name[0]) {
      case 'n': number = value; break;
      case 't': type = value; break;
      case 'f': field = value; break;
      case 'l': lease = value; break;
      case 'c': count = value; break;
      case 'r': record = value; break;
      case 'o': origin = value; break;
      default: break;
    }
  }
  uint64_t n = 0;
  if (!Number(number, n) || n != followed_ + 1) {
    ServiceLog("the stream of changes in Redis goes from change " + std::to_string(followed_) +
               " to " +
               (number.empty() ? std::string("an entry without a number") : std::string(number)) +
               " (it was trimmed past this instance's place, or Redis lost its data): reading "
               "the registry again");
    SetState(State::kResyncing, std::string());
    Sync();
    return false;
  }
  followed_ = n;
  position_ = std::string(Text(entry.element[0]));
  if (n <= applied_) return true;  // this instance's own, applied when Redis numbered it
  applied_ = n;
  ++figures_.applied;

  Change change;
  uint64_t value = 0;
  bool understood = ParseField(field, change.kindId, change.serverId) && type.size() == 1;
  if (understood && Number(lease, value)) change.lease = milliseconds(value);
  switch (understood ? type[0] : '?') {
    case 'r':
      change.type = Change::Type::kRegister;
      understood = record.size() == kRecordBytes;
      if (understood) {
        std::memcpy(&change.record, record.data(), kRecordBytes);
        change.record.KindID = change.kindId;
        change.record.ServerID = change.serverId;
      }
      break;
    case 'o':
      change.type = Change::Type::kOnline;
      understood = Number(count, value) && value <= 0xFFFFFFFFu;
      change.onlineCount = static_cast<uint32_t>(value);
      break;
    case 'd': change.type = Change::Type::kRemove; break;
    case 'x': change.type = Change::Type::kExpire; break;
    default: understood = false;
  }
  Outcome outcome{Outcome::Result::kRefused, "the change's entry in Redis could not be read"};
  if (understood) {
    change.sequence = n;
    outcome = state_.Apply(change);
  } else {
    ServiceLog("change " + std::string(number) + " in the stream is not one this instance reads (" +
               std::string(type) + " " + std::string(field) + "): passed over");
  }
  // One of this instance's own writes: answered with what applying it did.
  uint64_t request = 0;
  if (origin.size() > instance_.size() + 1 && origin.substr(0, instance_.size()) == instance_ &&
      origin[instance_.size()] == '/' && Number(origin.substr(instance_.size() + 1), request)) {
    Answer(request, outcome);
  }
  return true;
}

void RedisChangeStore::Answer(uint64_t request, const Outcome& outcome) {
  auto found = pending_.find(request);
  if (found == pending_.end()) return;
  std::unique_ptr<Pending> pending = std::move(found->second);
  pending_.erase(found);
  if (outcome.result != Outcome::Result::kRefused) ++figures_.stored;
  pending->done(outcome);
}

void RedisChangeStore::Settle(Pending& pending,
                              const std::set<std::pair<uint16_t, uint16_t>>& listed) {
  const bool isListed = listed.count({pending.change.kindId, pending.change.serverId}) != 0;
  using Result = Outcome::Result;
  Result result = Result::kStale;
  switch (pending.change.type) {
    case Change::Type::kRegister: result = isListed ? Result::kRefreshed : Result::kStale; break;
    case Change::Type::kOnline: result = isListed ? Result::kUpdated : Result::kStale; break;
    default: result = isListed ? Result::kStale : Result::kRemoved; break;
  }
  ++figures_.stored;
  pending.done({result, {}});
}

void RedisChangeStore::ApplyGone() {
  for (auto it = gone_.begin(); it != gone_.end();) {
    if (it->second > applied_) {
      ++it;
      continue;
    }
    // Still listed from a change before Redis found no record: nobody will announce its
    // removal, since Redis has none to remove.
    Change change;
    change.type = Change::Type::kExpire;
    change.kindId = it->first.first;
    change.serverId = it->first.second;
    change.sequence = std::max<uint64_t>(it->second, 1);
    state_.Apply(change);
    it = gone_.erase(it);
  }
}

void RedisChangeStore::Submit(Change change, std::function<void(const Outcome&)> done) {
  if ((stateNow_ != State::kFollowing && stateNow_ != State::kResyncing) || !writer_ ||
      change.type == Change::Type::kRenew) {
    ++figures_.refused;
    std::string reason;
    Ready(reason);
    done({Outcome::Result::kRefused, "the change was not stored: " + reason});
    return;
  }
  const uint64_t request = ++nextRequest_;
  auto pending = std::make_unique<Pending>();
  pending->change = change;
  pending->done = std::move(done);
  pending->sent = Clock::now();
  pending_.emplace(request, std::move(pending));
  // The writes that come in before the loop's next turn go together.
  queued_.push_back(request);
  if (!flushPosted_) {
    flushPosted_ = true;
    boost::asio::post(owner_, [this, generation = generation_]() {
      if (generation == generation_) Flush();
    });
  }
}

void RedisChangeStore::Flush() {
  flushPosted_ = false;
  while (!queued_.empty()) {
    const size_t count = std::min(queued_.size(), kBatchLimit);
    std::vector<uint64_t> batch(queued_.begin(), queued_.begin() + static_cast<ptrdiff_t>(count));
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<ptrdiff_t>(count));
    // The fence: later than this on Redis's clock, this instance has given up on them.
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - redisClockRead_);
    const std::string notAfter = std::to_string(static_cast<int64_t>(redisClock_) +
                                                elapsed.count() + settings_.timeout.count());
    const std::string lease = std::to_string(settings_.lease.count());
    static const std::string countAt = std::to_string(offsetof(tagGameServer, OnlineCount));
    const std::string changes = std::to_string(count);
    // The texts the words point into, kept until the command is queued.
    std::vector<std::string> texts;
    texts.reserve(count * 3);
    std::vector<std::string_view> words = {"EVALSHA", sha_,       "3",      serversKey_, streamKey_,
                                           countKey_, maxLength_, notAfter, changes};
    words.reserve(words.size() + count * kChangeWords);
    for (uint64_t request : batch) {
      const Change& change = pending_.at(request)->change;
      texts.push_back(Field(change.kindId, change.serverId));
      const std::string& field = texts.back();
      texts.push_back(instance_ + "/" + std::to_string(request));
      const std::string& origin = texts.back();
      switch (change.type) {
        case Change::Type::kRegister:
          words.insert(
              words.end(),
              {"r", field, origin, lease,
               std::string_view(reinterpret_cast<const char*>(&change.record), kRecordBytes), ""});
          break;
        case Change::Type::kOnline:
          texts.push_back(std::to_string(change.onlineCount));
          words.insert(words.end(), {"o", field, origin, lease, texts.back(), countAt});
          break;
        case Change::Type::kRemove:
          words.insert(words.end(), {"d", field, origin, "", "", ""});
          break;
        default: words.insert(words.end(), {"x", field, origin, "", "", ""}); break;
      }
    }
    Send(writer_, words,
         [this, batch = std::move(batch)](redisReply* reply) { Stored(batch, reply); });
  }
}

void RedisChangeStore::Stored(const std::vector<uint64_t>& batch, redisReply* reply) {
  if (reply == nullptr) return;  // the connection ended: its fault answers them
  if (reply->type == REDIS_REPLY_ARRAY && reply->elements == batch.size()) {
    for (size_t i = 0; i < batch.size(); ++i) Stored(batch[i], *reply->element[i]);
    ApplyStored(batch);
    return;
  }
  const std::string error = reply->type == REDIS_REPLY_ERROR
                                ? std::string(Text(reply))
                                : std::string("an answer of another kind");
  for (uint64_t request : batch) {
    Answer(request, {Outcome::Result::kRefused,
                     "Redis at " + Where() + " did not store the change: " + error});
  }
  if (ConnectionCannotWrite(error)) Fault("Redis refused a write: " + error);
  // Answered while this instance still waited for it: Redis's clock is not where this
  // instance reckoned it.
  if (error.rfind("LATE", 0) == 0) ReadClock();
}

void RedisChangeStore::Stored(uint64_t request, const redisReply& result) {
  auto found = pending_.find(request);
  if (found == pending_.end()) return;  // answered already
  Pending& pending = *found->second;
  using Result = Outcome::Result;
  if (result.type == REDIS_REPLY_INTEGER && result.integer > 0) {
    pending.number = static_cast<uint64_t>(result.integer);
    return;  // answered when its entry is applied
  }
  if (result.type == REDIS_REPLY_INTEGER) {
    Answer(request, {Result::kNotListed, {}});
    return;
  }
  if (result.type == REDIS_REPLY_ARRAY && result.elements == 2 &&
      result.element[0]->type == REDIS_REPLY_INTEGER &&
      result.element[1]->type == REDIS_REPLY_INTEGER) {
    const Change change = pending.change;
    const int64_t value = result.element[1]->integer;
    if (result.element[0]->integer == -2) {  // renewed meanwhile: what is left
      Change renew = change;
      renew.type = Change::Type::kRenew;
      renew.lease = milliseconds(std::max<int64_t>(value, 1));
      Answer(request, state_.Apply(renew));
    } else {  // no record: removed once the changes up to then are applied
      uint64_t& at = gone_[{change.kindId, change.serverId}];
      at = std::max(at, static_cast<uint64_t>(std::max<int64_t>(value, 0)));
      Answer(request, {Result::kNotListed, {}});
      ApplyGone();
    }
    return;
  }
  Answer(request, {Result::kRefused,
                   "Redis at " + Where() + " did not store the change: an answer of another kind"});
}

// The writes of one script that Redis numbered are the stream's next entries when every
// change before them is applied here: applying them at once is what following the stream
// would do, without waiting for the stream to bring them back (when its read is not
// already waiting, that is one more round trip to Redis before the answer). Their entries
// are passed over when they come. Writes behind a change not yet read from the stream (an
// other instance's) wait for the stream, as every change does.
void RedisChangeStore::ApplyStored(const std::vector<uint64_t>& batch) {
  if (stateNow_ != State::kFollowing) return;
  bool appliedAny = false;
  for (uint64_t request : batch) {
    auto found = pending_.find(request);
    if (found == pending_.end()) continue;  // answered: it appended no entry
    if (found->second->number != applied_ + 1) break;
    Change change = found->second->change;
    change.sequence = found->second->number;
    // As its entry in the stream reads.
    change.lease = change.type == Change::Type::kRegister || change.type == Change::Type::kOnline
                       ? settings_.lease
                       : milliseconds(0);
    if (change.type == Change::Type::kRegister) {
      change.record.KindID = change.kindId;
      change.record.ServerID = change.serverId;
    }
    applied_ = change.sequence;
    ++figures_.applied;
    appliedAny = true;
    Answer(request, state_.Apply(change));
  }
  if (appliedAny) ApplyGone();
}

void RedisChangeStore::ReadClock() {
  if (clockAsked_ || !writer_) return;
  clockAsked_ = true;
  Send(writer_, {"TIME"}, [this](redisReply* reply) {
    clockAsked_ = false;
    if (Failed(reply, "TIME")) return;
    uint64_t seconds = 0, micros = 0;
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
        !Number(Text(reply->element[0]), seconds) || !Number(Text(reply->element[1]), micros)) {
      Fault("Redis answered TIME with something else");
      return;
    }
    redisClock_ = static_cast<double>(seconds * 1000 + micros / 1000);
    redisClockRead_ = Clock::now();
  });
}

void RedisChangeStore::Fault(const std::string& reason) {
  if (stateNow_ == State::kStopped || stateNow_ == State::kWaiting) return;
  const bool wasUp = stateNow_ == State::kFollowing || stateNow_ == State::kResyncing;
  ++generation_;
  ++figures_.faults;
  reading_ = awaitingReply_ = clockAsked_ = false;
  resolver_.cancel();
  auto writer = std::move(writer_);
  auto follower = std::move(follower_);
  if (writer) writer->Close();
  if (follower) follower->Close();
  if (wasUp || !outage_) {
    ServiceLog((wasUp ? "lost Redis at " : "cannot reach Redis at ") + Where() + ": " + reason +
               "; reads answer with what this instance holds, writes are refused until it is "
               "back (trying again with backoff)");
    outage_ = true;
  }
  lastFault_ = reason;
  SetState(State::kWaiting, reason);
  // The writes under way may or may not have reached Redis: the platform sends them again.
  queued_.clear();
  flushPosted_ = false;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& entry : pending) {
    ++figures_.refused;
    entry.second->done({Outcome::Result::kRefused, "Redis at " + Where() +
                                                       " did not confirm the change (" + reason +
                                                       "); it may not be stored: send it again"});
  }
  // Jittered, so that instances that lost Redis together do not come back in step.
  std::uniform_int_distribution<int64_t> jitter(backoff_.count() / 2, backoff_.count());
  static thread_local std::minstd_rand random(std::random_device{}());
  retry_.expires_after(milliseconds(jitter(random)));
  retry_.async_wait([this](const boost::system::error_code& error) {
    if (!error && stateNow_ == State::kWaiting) Connect();
  });
  backoff_ = std::min(backoff_ * 2, kLastBackoff);
}

void RedisChangeStore::Watch(bool lastWasLate) {
  const auto interval = std::max(settings_.timeout / 4, milliseconds(20));
  const auto armed = Clock::now();
  watchdog_.expires_after(interval);
  watchdog_.async_wait(
      [this, interval, armed, lastWasLate](const boost::system::error_code& error) {
        if (error || stateNow_ == State::kStopped) return;
        const auto now = Clock::now();
        const bool late = now - armed > interval + settings_.timeout / 2;
        const std::string within = " within " + SecondsText(settings_.timeout);
        if (late && !lastWasLate) {
          // This process did not run for a while (stopped, or starved of the processor): what
          // Redis answered meanwhile, and the commands it was sent, are still in the sockets,
          // so silence is judged on the next tick, once they have been read and written.
          Watch(true);
          return;
        }
        if (awaitingReply_ && now - awaiting_ > settings_.timeout) {
          Fault(stateNow_ == State::kConnecting ? "no connection and answer" + within
                                                : "no answer to the read of the registry" + within);
        } else if (reading_ && now - readSent_ > kBlock + settings_.timeout) {
          Fault("Redis stopped answering (no reply to XREAD" + within + " of its block)");
        } else if (!pending_.empty() && now - pending_.begin()->second->sent > settings_.timeout) {
          Fault("Redis stopped answering (a change was not confirmed" + within + ")");
        } else if (stateNow_ == State::kFollowing && now - redisClockRead_ > kClockAge) {
          ReadClock();
        }
        Watch();
      });
}

void RedisChangeStore::WriteMetrics(std::string& out) const {
  auto family = [&out](const char* name, const char* type, const char* help, double value) {
    MetricFamily(out, name, type, help);
    out += name;
    out += ' ';
    out += MetricNumber(value);
    out += '\n';
  };
  family("serverlist_redis_up", "gauge",
         "1 while the shared list in Redis is read and followed and writes are stored, else 0.",
         ready_ ? 1 : 0);
  family("serverlist_redis_faults_total", "counter",
         "Times the connection to Redis failed, closed or went silent.",
         static_cast<double>(figures_.faults));
  family("serverlist_redis_syncs_total", "counter",
         "Reads of the whole registry in Redis (at start, after each fault, and when the stream "
         "had been trimmed past this instance's place).",
         static_cast<double>(figures_.syncs));
  family("serverlist_redis_last_sync_timestamp_seconds", "gauge",
         "When the registry was last read whole, in seconds since 1970 (0: never).",
         figures_.lastSync);
  family("serverlist_redis_commands_total", "counter", "Commands sent to Redis.",
         static_cast<double>(figures_.commands));
  family("serverlist_redis_stream_reads_total", "counter",
         "XREAD commands that followed the stream of changes.",
         static_cast<double>(figures_.reads));
  family("serverlist_redis_writes_stored_total", "counter",
         "Changes taken by this instance that Redis stored and this instance applied.",
         static_cast<double>(figures_.stored));
  family("serverlist_redis_writes_refused_total", "counter",
         "Changes taken by this instance that were refused because Redis was out of reach or "
         "did not confirm them.",
         static_cast<double>(figures_.refused));
  family("serverlist_redis_changes_applied_total", "counter",
         "Changes read from the stream and applied, every instance's.",
         static_cast<double>(figures_.applied));
  family("serverlist_redis_writes_pending", "gauge", "Changes sent to Redis and not answered yet.",
         static_cast<double>(pending_.size()));
  family("serverlist_redis_last_change", "gauge",
         "The number of the last change applied from Redis.", static_cast<double>(applied_));
}

}  // namespace serverlist::service
