/*
 * Counts answered requests by route, method, status and duration, and writes the totals in the
 * Prometheus text format. Record adds to the shard its caller names, so that network threads need
 * not contend for the same counters; Write adds the shards up when the figures are asked for. Both
 * find a counter in flat arrays by the same index arithmetic, which must change in both places at
 * once. The helpers for family headers, labels and numbers keep the output within the format's
 * rules.
 */
#include "service/Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace serverlist::service {

namespace {

// In the order of the Method enum, whose value Record uses as the index. A new method must be
// added at the same place in both.
constexpr const char* kMethods[] = {"GET", "HEAD", "PUT", "POST", "DELETE", "OPTIONS", "other"};
constexpr size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

// The statuses the service answers with; anything else is counted as the last.
constexpr unsigned kStatuses[] = {200, 201, 204, 304, 400, 401, 403, 404,
                                  405, 409, 413, 415, 431, 500, 503, 0};
constexpr size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];

// The loop leaves out the last entry, the 0 that stands for other statuses: 404 gives index 7,
// while 418 is not in the list and gives 15.
size_t StatusIndex(unsigned status) {
  for (size_t i = 0; i + 1 < kStatusCount; ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kStatusCount - 1;
}

constexpr size_t kBucketCount = RequestMetrics::kBuckets.size() + 1;  // and +Inf

}  // namespace

// Writes the two header lines that precede a family's samples. The texts go out unescaped, so help
// must be a single line.
void MetricFamily(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// Returns the value with its quotes, escaping the backslash, the quote and the line break, which
// would otherwise end or break the label. A value of a"b is written as "a\"b".
std::string LabelValue(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '\\')
      quoted += "\\\\";
    else if (c == '"')
      quoted += "\\\"";
    else if (c == '\n')
      quoted += "\\n";
    else
      quoted += c;
  }
  return quoted + "\"";
}

std::string MetricNumber(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Whole numbers are written without a fraction or an exponent: 5.0 gives 5. The bound of 1e15
  // keeps the cast within long long and below the size at which a double stops holding every
  // integer.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  // Fifteen digits keep the rounding of binary fractions out of the text: 0.1 stays 0.1, where
  // seventeen digits would give 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// One network thread's figures. alignas keeps two shards off one cache line.
struct alignas(64) RequestMetrics::Shard {
  // The arrays get their final size here, since atomics can be neither copied nor moved and the
  // vectors could not grow later. Three routes take 3 * 7 * 16 = 336 request counters.
  explicit Shard(size_t routes)
      : counts(routes * kMethodCount * kStatusCount),
        buckets(routes * kBucketCount),
        sums(routes) {}
  std::vector<std::atomic<uint64_t>> counts;   // [route][method][status]
  std::vector<std::atomic<uint64_t>> buckets;  // [route][bucket], not cumulative
  std::vector<std::atomic<uint64_t>> sums;     // [route], in nanoseconds
};

RequestMetrics::RequestMetrics(std::vector<std::string> routes, size_t shards)
    : routes_(std::move(routes)) {
  // Makes at least one shard, so that shard 0 exists even when 0 is asked for.
  for (size_t i = 0; i < std::max<size_t>(shards, 1); ++i) {
    shards_.push_back(std::make_unique<Shard>(routes_.size()));
  }
}

// Defined here because Shard is a complete type only in this file, and destroying the shards needs
// that.
RequestMetrics::~RequestMetrics() = default;

// May run while Write reads, since every figure is atomic. shard must be below the number of
// shards; a route out of range is counted as route 0, so at least one route must exist.
void RequestMetrics::Record(size_t shard, size_t route, Method method, unsigned status,
                            double seconds) {
  Shard& s = *shards_[shard];
  if (route >= routes_.size()) route = 0;
  size_t m = static_cast<size_t>(method);
  // Route 2, PUT (2) and status 404 (7) give (2 * 7 + 2) * 16 + 7 = 263. Relaxed order is enough,
  // as no other data depends on the counters.
  s.counts[(route * kMethodCount + m) * kStatusCount + StatusIndex(status)].fetch_add(
      1, std::memory_order_relaxed);
  // Finds the first bound not below the duration, so a request that took exactly a bound's time
  // falls into that bucket, as the label le demands. Beyond the last bound the index is that of
  // +Inf.
  size_t bucket = static_cast<size_t>(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) -
                                      kBuckets.begin());
  s.buckets[route * kBucketCount + bucket].fetch_add(1, std::memory_order_relaxed);
  // Kept as whole nanoseconds so that an integer addition does: 0.25 s adds 250000000. Write
  // divides by 1e9 again.
  s.sums[route].fetch_add(static_cast<uint64_t>(seconds * 1e9), std::memory_order_relaxed);
}

// Appends to out. Requests may be recorded meanwhile, so figures read one after another can differ
// by the newest ones.
void RequestMetrics::Write(std::string& out) const {
  // Adds up one counter over all shards; member says which of a shard's three arrays to read.
  auto sum = [this](auto member, size_t index) {
    uint64_t total = 0;
    for (const auto& shard : shards_) {
      total += ((*shard).*member)[index].load(std::memory_order_relaxed);
    }
    return total;
  };
  MetricFamily(out, "serverlist_http_requests_total", "counter",
               "HTTP requests answered, by route, method and status.");
  for (size_t r = 0; r < routes_.size(); ++r) {
    for (size_t m = 0; m < kMethodCount; ++m) {
      for (size_t st = 0; st < kStatusCount; ++st) {
        uint64_t count = sum(&Shard::counts, (r * kMethodCount + m) * kStatusCount + st);
        // Combinations that never occurred are left out, which keeps the many unused ones off the
        // page.
        if (count == 0) continue;
        out += "serverlist_http_requests_total{route=" + LabelValue(routes_[r]) + ",method=\"" +
               kMethods[m] + "\",status=\"" +
               (kStatuses[st] != 0 ? std::to_string(kStatuses[st]) : std::string("other")) +
               "\"} " + std::to_string(count) + "\n";
      }
    }
  }
  MetricFamily(out, "serverlist_http_request_duration_seconds", "histogram",
               "Time from a request's last byte read to its answer's last byte written, by "
               "route.");
  for (size_t r = 0; r < routes_.size(); ++r) {
    uint64_t cumulative = 0;
    std::string lines;
    for (size_t b = 0; b < kBucketCount; ++b) {
      // The format wants each bucket to include the smaller ones, while Record raises just one.
      // Stored counts of 3, 2 and 1 are written as 3, 5 and 6.
      cumulative += sum(&Shard::buckets, r * kBucketCount + b);
      std::string bound = b < kBuckets.size() ? MetricNumber(kBuckets[b]) : std::string("+Inf");
      lines += "serverlist_http_request_duration_seconds_bucket{route=" + LabelValue(routes_[r]) +
               ",le=\"" + bound + "\"} " + std::to_string(cumulative) + "\n";
    }
    // The lines are held back until the total is known, so that a route without requests writes
    // nothing.
    if (cumulative == 0) continue;
    out += lines;
    out += "serverlist_http_request_duration_seconds_sum{route=" + LabelValue(routes_[r]) + "} " +
           MetricNumber(static_cast<double>(sum(&Shard::sums, r)) / 1e9) + "\n";
    // The count is the +Inf bucket's total, not a separate counter, so the two always agree.
    out += "serverlist_http_request_duration_seconds_count{route=" + LabelValue(routes_[r]) + "} " +
           std::to_string(cumulative) + "\n";
  }
  // These last figures are single values, not spread over shards, and are written even when they
  // are zero.
  MetricFamily(out, "serverlist_http_connections", "gauge", "Open HTTP connections.");
  out += "serverlist_http_connections " + std::to_string(connections.load()) + "\n";
  MetricFamily(out, "serverlist_http_connections_refused_total", "counter",
               "Connections closed at once because the connection cap was reached.");
  out += "serverlist_http_connections_refused_total " + std::to_string(refused.load()) + "\n";
  MetricFamily(out, "serverlist_event_streams", "gauge", "Open event streams (/v1/events).");
  out += "serverlist_event_streams " + std::to_string(streams.load()) + "\n";
}

}  // namespace serverlist::service
