// Metrics.h: the service's figures in the Prometheus text format (version 0.0.4): what
// the network side counts (requests by route, method and status, their latency, the
// open connections and event streams), and the helpers with which the owner of the list
// center writes its own (online users and servers per kind, loads, leases).
//
// The request figures are kept in one shard per network thread, each written by its
// thread alone with relaxed atomic adds, so that counting a request touches no memory that
// another thread writes; a scrape sums the shards.

#ifndef SERVERLIST_SERVICE_METRICS_H
#define SERVERLIST_SERVICE_METRICS_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/HttpTypes.h"

namespace serverlist::service {

// Writes the HELP and TYPE lines of a metric family.
void MetricFamily(std::string& out, const char* name, const char* type, const char* help);

// A label value as the text format quotes it (backslash, double quote and line feed
// escaped).
std::string LabelValue(const std::string& value);

// A number as the text format writes it.
std::string MetricNumber(double value);

class RequestMetrics {
 public:
  // routes: the label of each route number an Answer carries; shards: one per network
  // thread.
  RequestMetrics(std::vector<std::string> routes, size_t shards);
  ~RequestMetrics();
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  // Counts one answered request. Called by the thread that owns the shard.
  void Record(size_t shard, size_t route, Method method, unsigned status, double seconds);

  // Appends every family of these metrics.
  void Write(std::string& out) const;

  std::atomic<int64_t> connections{0};  // open connections
  std::atomic<int64_t> streams{0};      // open event streams
  std::atomic<uint64_t> refused{0};     // connections refused at the connection cap

  // The upper bounds of the latency histogram's buckets, in seconds (+Inf follows).
  static constexpr std::array<double, 14> kBuckets = {
      0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5};

 private:
  struct Shard;
  std::vector<std::string> routes_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_METRICS_H
