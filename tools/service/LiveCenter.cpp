/*
 * Applies changes to the registered servers and keeps the list center, the leases, the published
 * answer versions and the event log in step with each other. A change goes through the store to
 * Apply, which edits the component, raises the versions through Changed, appends an event and
 * renews the lease; a lapsed lease takes the same road from OnLeaseTimer. Start must come first,
 * since Center() reaches through host_, which Start creates and Stop releases. Reload builds a
 * second host and swaps it in, after which Publish rebuilds the tables that Changed relies on.
 */
#include "service/LiveCenter.h"

#include <cstring>
#include <iostream>
#include <mutex>

#include "host/ToolError.h"
#include "service/Views.h"

namespace serverlist::service {

// For times that are shown or stored. Leases and durations use steady_clock instead, so that
// setting the system's clock neither lapses a lease nor distorts a load time.
double WallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void ServiceLog(const std::string& line) {
  // One lock for the whole process, so that lines from different threads do not mix.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::cerr << "serverlist serve: " << line << std::endl;
}

namespace {

std::string ServerLabel(uint16_t kindId, uint16_t serverId) {
  return "server " + std::to_string(serverId) + " of kind " + std::to_string(kindId);
}

// Two records of one server that differ in nothing but the online count.
bool SameButCount(const tagGameServer& a, const tagGameServer& b) {
  // Works on copies whose counts are set to zero, then compares the whole struct. A byte that
  // differs anywhere else makes Apply replace the server instead of updating its count.
  tagGameServer left = a, right = b;
  left.OnlineCount = right.OnlineCount = 0;
  return std::memcmp(&left, &right, sizeof left) == 0;
}

}  // namespace

// connection, events and published are held by reference and must outlive this object. Both timers
// are bound to the owner's loop, so their handlers run where Apply runs.
LiveCenter::LiveCenter(boost::asio::io_context& owner, const Connection& connection,
                       LiveSettings settings, EventLog& events, PublishedTable& published)
    : connection_(connection),
      settings_(std::move(settings)),
      events_(events),
      published_(published),
      store_(std::make_unique<LocalChangeStore>(*this)),
      leaseTimer_(owner),
      historyTimer_(owner) {}

LiveCenter::~LiveCenter() = default;

// The order matters: Publish and Sample both read the loaded center, and Sample also starts the
// repeating history timer. When Load throws, neither has run.
void LiveCenter::Start() {
  startTime_ = WallClock();
  host_ = std::make_unique<ComponentHost>(settings_.library);
  host_->SetQuiet(settings_.quiet);
  auto began = std::chrono::steady_clock::now();
  host_->Load(connection_);
  loads_.loads = 1;
  loads_.lastLoadTime = WallClock();
  loads_.lastLoadSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  Publish();
  Sample();
}

// The store and the timers are stopped before the host is released, because Apply and Sample reach
// the component through host_. live_ and leaseOrder_ are emptied together, as they describe the
// same leases.
void LiveCenter::Stop() {
  store_->Stop();
  leaseTimer_.cancel();
  historyTimer_.cancel();
  host_.reset();
  live_.clear();
  leaseOrder_.clear();
}

// Everything that can be refused happens on fresh, before the swap. A ToolError thrown until then
// destroys fresh and leaves host_, the tables and the leases as they were.
std::string LiveCenter::Reload() {
  auto began = std::chrono::steady_clock::now();
  std::string failure;
  try {
    auto fresh = std::make_unique<ComponentHost>(settings_.library);
    // The live servers go in first, so that the load counts them into the new kinds and
    // places them into the new regions; their registration lines were traced once.
    fresh->SetQuiet(true);
    // live_ holds keys and leases but no records, so the records are read from the center that
    // still serves.
    for (const auto& entry : live_) {
      const tagGameServerItem* item = Center().SearchGameServer(
          static_cast<uint16_t>(entry.first >> 16), static_cast<uint16_t>(entry.first & 0xFFFF));
      if (item != nullptr && !fresh->Center().InsertGameServer(&item->GameServer)) {
        throw ToolError("the new list center refused " +
                        ServerLabel(item->GameServer.KindID, item->GameServer.ServerID));
      }
    }
    fresh->SetQuiet(settings_.quiet);
    fresh->Load(connection_);
    // From here fresh holds the old center, which is released at the end of this block.
    host_.swap(fresh);
  } catch (const ToolError& e) {
    failure = e.what();
  }
  // The figures of the last successful load stay untouched. The failure is recorded before the
  // event is built, so that the status it carries can include it.
  if (!failure.empty()) {
    ++loads_.failures;
    loads_.lastFailure = failure;
    loads_.lastFailureTime = WallClock();
    ServiceLog("reload failed, the catalogue loaded before still serves: " + failure);
    Event("reloadFailed", {{"reason", failure}, {"status", StatusJson(*this)}});
    return failure;
  }
  ++loads_.loads;
  loads_.lastLoadTime = WallClock();
  loads_.lastLoadSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Publish comes before the event, since the snapshot is taken from this object and must find the
  // new regions and load number.
  Publish();
  ServiceLog("reloaded the catalogue from " + connection_.Describe() + ", keeping " +
             std::to_string(live_.size()) + " registered server" + (live_.size() == 1 ? "" : "s"));
  Event("reloaded", SnapshotJson(*this));
  return std::string();
}

// Builds an empty answer slot for each region and each kind of the loaded catalogue, and with them
// the index from a kind to the slots of the regions offering it.
void LiveCenter::Publish() {
  ++loadNumber_;
  auto table = std::make_shared<AnswerTable>();
  // Run "abc" and load 2 give the prefix "abc-2.". The load number keeps the tags of this table
  // apart from those of the one before, although its slots are new.
  table->tagPrefix = events_.Run() + "-" + std::to_string(loadNumber_) + ".";
  regions_.clear();
  kindRegions_.clear();
  for (CRegionInfo* region : RegionsOf(Center())) {
    RegionView view = TakeRegion(*region);
    view.servers.clear();  // the live servers are the center's
    view.userBuyRooms.clear();
    auto& slot = table->region[view.region.RegionID];
    slot = std::make_unique<AnswerSlot>();
    // These raw pointers aim at slots owned by the table, so the index is rebuilt with each table,
    // and table_ keeps the slots alive.
    for (const tagGameKind& kind : view.kinds) kindRegions_[kind.KindID].push_back(slot.get());
    regions_.emplace(view.region.RegionID, std::move(view));
  }
  EnumPosition cursor = nullptr;
  while (const tagGameKindItem* kind = Center().EnumGameKind(cursor)) {
    table->kind[kind->GameKind.KindID] = std::make_unique<AnswerSlot>();
    // A null cursor starts the enumeration, and the center sets it back to null with the last
    // kind. Testing it after the kind is handled keeps the last one and stops the loop from
    // starting over.
    if (cursor == nullptr) break;
  }
  // Keeps a share for Changed before the move below empties the local pointer.
  table_ = table;
  published_.Publish(std::move(table));
}

std::vector<uint16_t> LiveCenter::RegionsOffering(uint16_t kindId) const {
  std::vector<uint16_t> ids;
  for (const auto& [id, region] : regions_) {
    for (const tagGameKind& kind : region.kinds) {
      if (kind.KindID == kindId) {
        ids.push_back(id);
        // One match is enough; going on could name the region twice.
        break;
      }
    }
  }
  return ids;
}

// Apply calls this after the component has changed and before it appends the event, so that a
// reader prompted by the event meets the raised versions.
void LiveCenter::Changed(uint16_t kindId) {
  table_->catalogue.Bump();
  table_->servers.Bump();
  auto regions = kindRegions_.find(kindId);
  // A kind that no region offers leaves the region answers as they are, and a kind the catalogue
  // lacks has no slot of its own.
  if (regions != kindRegions_.end()) {
    table_->regions.Bump();
    for (AnswerSlot* slot : regions->second) slot->Bump();
  }
  auto kind = table_->kind.find(kindId);
  if (kind != table_->kind.end()) kind->second->Bump();
}

// Negative once the deadline has passed.
double LiveCenter::LeaseLeft(const Lease& lease) const {
  return std::chrono::duration<double>(lease.deadline - std::chrono::steady_clock::now()).count();
}

// A length of zero or less means the service's own lease: with the default settings, 0 ms gives a
// deadline 15 s from now.
void LiveCenter::Renew(uint32_t key, Lease& lease, std::chrono::milliseconds length) {
  const auto deadline = std::chrono::steady_clock::now() +
                        (length.count() > 0 ? length : std::chrono::milliseconds(settings_.lease));
  // The set is sorted by deadline, so the entry must be found under the old one. That is why
  // lease.deadline is overwritten only after the move.
  if (lease.ordered) {
    // The entry moves to its new place without being freed and made again.
    auto node = leaseOrder_.extract({lease.deadline, key});
    node.value().first = deadline;
    leaseOrder_.insert(std::move(node));
  } else {
    leaseOrder_.emplace(deadline, key);
    lease.ordered = true;
  }
  lease.deadline = deadline;
  ArmLeaseTimer();
}

// Removes the lease from both containers, the order entry first because its deadline is read from
// the lease. A key left in leaseOrder_ alone would make live_.at throw in OnLeaseTimer. An unknown
// key is ignored.
void LiveCenter::Forget(uint32_t key) {
  auto found = live_.find(key);
  if (found == live_.end()) return;
  if (found->second.ordered) leaseOrder_.erase({found->second.deadline, key});
  live_.erase(found);
}

std::vector<std::pair<uint16_t, uint16_t>> LiveCenter::Listed() const {
  std::vector<std::pair<uint16_t, uint16_t>> listed;
  listed.reserve(live_.size());
  for (const auto& entry : live_) {
    listed.emplace_back(static_cast<uint16_t>(entry.first >> 16),
                        static_cast<uint16_t>(entry.first & 0xFFFF));
  }
  return listed;
}

void LiveCenter::ArmLeaseTimer() {
  if (leaseOrder_.empty()) return;
  auto deadline = leaseOrder_.begin()->first;
  // A timer set for earlier sets itself again for the oldest lease when it fires.
  if (leaseTimerArmed_ && leaseTimerAt_ <= deadline) return;
  leaseTimerArmed_ = true;
  leaseTimerAt_ = deadline;
  // Setting a new expiry cancels a pending wait. Its handler gets operation_aborted and returns
  // without clearing leaseTimerArmed_, which by then belongs to the new wait.
  leaseTimer_.expires_at(deadline);
  leaseTimer_.async_wait([this](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    // Cleared first, or ArmLeaseTimer would take the wait that just ended for a pending one and
    // never set another.
    leaseTimerArmed_ = false;
    OnLeaseTimer();
  });
}

void LiveCenter::OnLeaseTimer() {
  auto now = std::chrono::steady_clock::now();
  // The keys are collected before any is handled, because Renew and the store's changes alter
  // leaseOrder_ while it would be walked. A deadline equal to now counts as lapsed.
  std::vector<uint32_t> lapsed;
  for (const auto& [deadline, key] : leaseOrder_) {
    if (deadline > now) break;
    lapsed.push_back(key);
  }
  for (uint32_t key : lapsed) {
    // Renewed first: a store that learns the server is still alive elsewhere, or that
    // cannot store the expiry now, need do nothing, and one that applies the expiry
    // removes the lease with the server.
    Renew(key, live_.at(key), std::chrono::milliseconds(0));
    Change change;
    change.type = Change::Type::kExpire;
    change.kindId = static_cast<uint16_t>(key >> 16);
    change.serverId = static_cast<uint16_t>(key & 0xFFFF);
    store_->Submit(change, [](const Outcome&) {});
  }
  ArmLeaseTimer();
}

void LiveCenter::Event(const char* type, const nlohmann::ordered_json& data) {
  events_.Append(type, JsonText(data));
}

// Carries out one change and says what came of it. Registrations and online counts that succeed
// leave the switch by break and reach the lease renewal at the end; the other outcomes return on
// the spot.
Outcome LiveCenter::Apply(const Change& change) {
  IServerListCenter& center = Center();
  const uint32_t key = LiveKey(change.kindId, change.serverId);
  auto found = live_.find(key);
  // With 7 as the last sequence applied, 5 and 7 are stale and 8 passes. Sequence 0 skips the
  // check.
  if (found != live_.end() && change.sequence != 0 && change.sequence <= found->second.sequence) {
    return {Outcome::Result::kStale, {}};
  }
  // Reads the total when called, so it must be called after the component has changed. Gives JSON
  // null for a kind the center does not have.
  auto kindTotal = [&center, &change]() -> nlohmann::ordered_json {
    const tagGameKindItem* kind = center.SearchGameKind(change.kindId);
    return kind != nullptr ? nlohmann::ordered_json(kind->GameKind.OnlineCount)
                           : nlohmann::ordered_json();
  };
  const tagGameServerItem* item = center.SearchGameServer(change.kindId, change.serverId);
  Outcome outcome;
  switch (change.type) {
    case Change::Type::kRenew:
      // Only the lease: the server's place in its order stays with its last change.
      if (found == live_.end() || item == nullptr) return {Outcome::Result::kNotListed, {}};
      Renew(key, found->second, change.lease);
      return {Outcome::Result::kUpdated, {}};
    case Change::Type::kRegister: {
      // A listed server whose record is the same but for the count, say 40 and now 55, is
      // refreshed in place. Any other difference deletes it and inserts the new record.
      bool replace =
          found != live_.end() && item != nullptr && !SameButCount(item->GameServer, change.record);
      if (found != live_.end() && item != nullptr && !replace) {
        outcome.result = Outcome::Result::kRefreshed;
        if (item->GameServer.OnlineCount != change.record.OnlineCount) {
          center.UpdateServerOnline(change.kindId, change.serverId, change.record.OnlineCount);
          Changed(change.kindId);
          events_.Append("online", "{" + OnlineFields(*this, change.kindId, change.serverId) + "}");
        }
        break;
      }
      if (replace) center.DeleteGameServer(change.kindId, change.serverId);
      if (!center.InsertGameServer(&change.record)) {
        // The old record is already deleted at this point, so a refused replacement is a removal:
        // the lease goes and the event says so.
        if (replace) {
          Forget(key);
          Changed(change.kindId);
          Event("removed", {{"kindId", change.kindId},
                            {"serverId", change.serverId},
                            {"kindOnlineCount", kindTotal()}});
        }
        return {Outcome::Result::kRefused, "the component refused " +
                                               ServerLabel(change.kindId, change.serverId) +
                                               " (it may be out of memory)"};
      }
      outcome.result = replace ? Outcome::Result::kReplaced : Outcome::Result::kRegistered;
      // When replacing, emplace finds the existing lease and leaves it as it is, so Renew moves
      // its entry in the order instead of adding a second one.
      found = live_.emplace(key, Lease()).first;
      Changed(change.kindId);
      nlohmann::ordered_json regions = RegionsOffering(change.kindId);
      Event("registered",
            {{"server", LiveServerJson(*center.SearchGameServer(change.kindId, change.serverId))},
             {"kindOnlineCount", kindTotal()},
             {"regions", regions},
             {"replaced", replace}});
      break;
    }
    case Change::Type::kOnline:
      if (found == live_.end() || item == nullptr) return {Outcome::Result::kNotListed, {}};
      outcome.result = Outcome::Result::kUpdated;
      // An unchanged count raises no version and sends no event, but still renews the lease below.
      if (item->GameServer.OnlineCount != change.onlineCount) {
        center.UpdateServerOnline(change.kindId, change.serverId, change.onlineCount);
        Changed(change.kindId);
        events_.Append("online", "{" + OnlineFields(*this, change.kindId, change.serverId) + "}");
      }
      break;
    case Change::Type::kRemove:
    case Change::Type::kExpire: {
      if (found == live_.end() || item == nullptr) return {Outcome::Result::kNotListed, {}};
      const bool expired = change.type == Change::Type::kExpire;
      // Copied now, because the deletion takes the record that item points to.
      std::string name = Name(item->GameServer.ServerName);
      center.DeleteGameServer(change.kindId, change.serverId);
      Forget(key);
      Changed(change.kindId);
      if (expired) {
        ++leasesExpired_;
        ServiceLog("lease lapsed: " + ServerLabel(change.kindId, change.serverId) + " '" +
                   Escaped(name) + "' removed (not renewed for " +
                   std::to_string(settings_.lease.count()) + " s)");
      }
      Event(expired ? "expired" : "removed", {{"kindId", change.kindId},
                                              {"serverId", change.serverId},
                                              {"serverName", name},
                                              {"kindOnlineCount", kindTotal()}});
      return {Outcome::Result::kRemoved, {}};
    }
  }
  // found is valid here: each case that breaks out of the switch has found or made the lease.
  found->second.sequence = change.sequence;
  Renew(key, found->second, change.lease);
  return outcome;
}

// Adds one sample and sets the timer for the next. Every series in history_.kinds keeps exactly as
// many entries as history_.times, so that an index means the same moment in both.
void LiveCenter::Sample() {
  std::map<uint16_t, uint32_t> now;
  EnumPosition cursor = nullptr;
  while (const tagGameKindItem* kind = Center().EnumGameKind(cursor)) {
    if (kind->GameKind.OnlineCount != 0) now[kind->GameKind.KindID] = kind->GameKind.OnlineCount;
    if (cursor == nullptr) break;
  }
  history_.times.push_back(WallClock());
  for (auto& [id, series] : history_.kinds) {
    auto current = now.find(id);
    series.push_back(current != now.end() ? current->second : 0);
  }
  for (const auto& [id, count] : now) {
    if (history_.kinds.count(id) != 0) continue;
    // A kind seen for the first time is filled up with zeros: if this is the 4th sample, it gets
    // three zeros and then its count.
    std::deque<uint32_t> series(history_.times.size() - 1, 0);
    series.push_back(count);
    history_.kinds.emplace(id, std::move(series));
  }
  // The times and all series lose their oldest entry together. The defaults of 60 samples, 5 s
  // apart, span about five minutes.
  while (history_.times.size() > settings_.historySamples) {
    history_.times.pop_front();
    for (auto& entry : history_.kinds) entry.second.pop_front();
  }
  // Drops kinds that had no users in any kept sample; one that gets users again is filled up with
  // zeros above.
  for (auto it = history_.kinds.begin(); it != history_.kinds.end();) {
    bool quiet = true;
    for (uint32_t count : it->second) quiet = quiet && count == 0;
    it = quiet ? history_.kinds.erase(it) : std::next(it);
  }
  historyTimer_.expires_after(settings_.historyStep);
  historyTimer_.async_wait([this](const boost::system::error_code& error) {
    // A cancelled wait does not sample again, which ends the chain when Stop cancels the timer.
    if (!error) Sample();
  });
}

}  // namespace serverlist::service
