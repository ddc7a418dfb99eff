// LiveCenter.h: the owner of the list center in the service. It runs on one thread, the
// owner thread, whose event loop (an io_context) runs every job that reads or changes the
// catalogue; nothing else touches the component, which is not made for threads.
//
// What it keeps beside the center: the registered servers with their leases (the live
// state, which is the service's own and is never written back to the database), the
// versions of the published answers (AnswerCache), the event log, the figures of the
// loads, and a few minutes of online totals for the page's charts.
//
// Loads: the catalogue is loaded at start; a reload loads into a second center into which
// the live servers were registered first, and serves from it only when its load
// succeeded, so that a failed reload leaves the old catalogue serving and says why.
//
// Leases: every registration or refresh of a server (and every online count) renews its
// lease; a server whose lease lapses is removed through the change store like any other
// change, traced on standard error, counted and announced as an "expired" event. A lease
// runs for the service's --lease unless the change says otherwise (a shared store gives
// the lease of the instance that took the write, or what is left of one). Leases are
// kept in the order of their deadlines, so one timer for the earliest serves them all.
//
// Threads: construct it on any thread; everything else runs on the owner thread.
// Another loop may share the owner thread by running on its io_context (a client of a
// shared store, for one).

#ifndef SERVERLIST_SERVICE_LIVECENTER_H
#define SERVERLIST_SERVICE_LIVECENTER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "host/Catalogue.h"
#include "host/ComponentHost.h"
#include "host/Connection.h"
#include "service/AnswerCache.h"
#include "service/ChangeStore.h"
#include "service/EventLog.h"

namespace serverlist::service {

struct LiveSettings {
  std::string library;  // the list center library
  bool quiet = false;   // no trace lines of the component
  std::chrono::seconds lease{15};
  std::chrono::seconds historyStep{5};  // one sample of the online totals per step
  size_t historySamples = 60;           // kept for the charts
};

// How the last load went, for /v1/status and the metrics.
struct LoadRecord {
  uint64_t loads = 0;          // succeeded, the first one included
  uint64_t failures = 0;       // failed reloads
  double lastLoadTime = 0;     // seconds since 1970 of the last successful load
  double lastLoadSeconds = 0;  // how long it took
  std::string lastFailure;     // the reason of the last failed reload, if any
  double lastFailureTime = 0;
};

class LiveCenter final : public LiveState {
 public:
  LiveCenter(boost::asio::io_context& owner, const Connection& connection, LiveSettings settings,
             EventLog& events, PublishedTable& published);
  ~LiveCenter() override;
  LiveCenter(const LiveCenter&) = delete;
  LiveCenter& operator=(const LiveCenter&) = delete;

  // Creates the center and loads the catalogue. Throws ToolError with the reason.
  void Start();
  // Releases the center (the registered servers go with it).
  void Stop();

  // Reloads keeping the live servers. Returns an empty text when the new catalogue
  // serves, else the reason, and the old one still serves.
  std::string Reload();

  // Where every change goes.
  ChangeStore& Store() { return *store_; }
  // Replaces the store (a shared one); the service's own is local.
  void SetStore(std::unique_ptr<ChangeStore> store) { store_ = std::move(store); }

  Outcome Apply(const Change& change) override;
  std::vector<std::pair<uint16_t, uint16_t>> Listed() const override;

  // Reads for the answers.
  IServerListCenter& Center() { return host_->Center(); }
  const Connection& Source() const { return connection_; }
  const LoadRecord& Loads() const { return loads_; }
  uint64_t LeasesExpired() const { return leasesExpired_; }
  std::chrono::seconds LeaseTime() const { return settings_.lease; }
  double StartTime() const { return startTime_; }
  const std::string& Run() const { return events_.Run(); }
  uint64_t LoadNumber() const { return loadNumber_; }
  EventLog& Events() { return events_; }

  // The registered servers in the order of (KindID, ServerID): the key's high half is
  // the KindID, its low half the ServerID.
  struct Lease {
    uint64_t sequence = 0;  // of the last change applied
    std::chrono::steady_clock::time_point deadline;
    bool ordered = false;  // in leaseOrder_ under its deadline
  };
  const std::map<uint32_t, Lease>& Servers() const { return live_; }
  static uint32_t LiveKey(uint16_t kindId, uint16_t serverId) {
    return (uint32_t{kindId} << 16) | serverId;
  }
  // Seconds left of the server's lease.
  double LeaseLeft(const Lease& lease) const;

  // One loaded region as the service shows it: its own lists, kept from the load (they
  // change only with a load), the servers left out.
  const std::map<uint16_t, RegionView>& Regions() const { return regions_; }
  // The regions that offer a kind, by RegionID.
  std::vector<uint16_t> RegionsOffering(uint16_t kindId) const;

  // A few minutes of the kinds' online totals: sample times (seconds since 1970) and,
  // per kind that had users in that time, one total per sample.
  struct History {
    std::deque<double> times;
    std::map<uint16_t, std::deque<uint32_t>> kinds;
  };
  const History& Totals() const { return history_; }

 private:
  void Publish();                 // a new answer table for the loaded catalogue
  void Changed(uint16_t kindId);  // raises the versions of what shows the kind
  void Renew(uint32_t key, Lease& lease, std::chrono::milliseconds length);
  void Forget(uint32_t key);
  void ArmLeaseTimer();
  void OnLeaseTimer();
  void Sample();
  void Event(const char* type, const nlohmann::ordered_json& data);

  const Connection& connection_;
  LiveSettings settings_;
  EventLog& events_;
  PublishedTable& published_;
  std::unique_ptr<ChangeStore> store_;

  std::unique_ptr<ComponentHost> host_;
  std::map<uint32_t, Lease> live_;
  // (deadline, key) of every lease, the earliest first.
  std::set<std::pair<std::chrono::steady_clock::time_point, uint32_t>> leaseOrder_;
  boost::asio::steady_timer leaseTimer_;
  bool leaseTimerArmed_ = false;
  std::chrono::steady_clock::time_point leaseTimerAt_;
  uint64_t leasesExpired_ = 0;

  LoadRecord loads_;
  uint64_t loadNumber_ = 0;
  double startTime_ = 0;
  std::shared_ptr<AnswerTable> table_;
  std::map<uint16_t, RegionView> regions_;
  std::map<uint16_t, std::vector<AnswerSlot*>> kindRegions_;  // the slots that show a kind

  History history_;
  boost::asio::steady_timer historyTimer_;
};

// Seconds since 1970, now.
double WallClock();

// One line of the service's own log on standard error: "serverlist serve: LINE".
void ServiceLog(const std::string& line);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_LIVECENTER_H
