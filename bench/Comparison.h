// Comparison.h: the rows of the benchmark table. A row pairs a benchmark of the component
// with the benchmark of its peer; both are registered with Google Benchmark and run in the
// same process with their repetitions interleaved, so that a row's ratio always compares
// measurements of one run on one machine.

#ifndef SERVERLISTCENTER_BENCH_COMPARISON_H
#define SERVERLISTCENTER_BENCH_COMPARISON_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The counter in which a benchmark reports heap allocations per iteration.
constexpr const char* kAllocationsCounter = "allocs/op";

struct Comparison {
  std::string title;  // what the row measures
  std::string ours;   // name of the component's benchmark
  std::string peer;   // name of the peer's benchmark
  std::string peerTitle;
  double target = 0;          // the largest acceptable ours/peer ratio; 0: reported only
  bool noAllocation = false;  // ours must also make no heap allocation per iteration
  // When both are set, the target is instead the ratio of these two benchmarks in the
  // same run (a growth that must not exceed another map's growth).
  std::string targetOurs = {};
  std::string targetPeer = {};
};

// Adds a row; rows print in the order added.
void AddComparison(const Comparison& comparison);

// What one repetition of one benchmark measured.
struct Sample {
  double seconds = 0;      // real time per iteration
  double allocations = 0;  // kAllocationsCounter, when the benchmark reports it
};

// Collects every repetition of every benchmark (printing nothing itself, unless verbose).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(bool verbose) : verbose_(verbose) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, std::vector<Sample>>& Samples() const { return samples_; }
  // The names of benchmarks that reported an error, with the error.
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  bool verbose_;
  std::map<std::string, std::vector<Sample>> samples_;
  std::vector<std::string> errors_;
};

// Lines of text that stand below the table (peak memory and the like).
void AddNote(const std::string& line);

// The table of every row whose benchmarks ran, as plain text (markdown false) or as a
// Markdown table. Returns false in *allMet when a row with a target missed it.
std::string FormatTable(const CollectingReporter& reporter, bool markdown, bool* allMet);
const std::vector<std::string>& Notes();

}  // namespace bench

#endif  // SERVERLISTCENTER_BENCH_COMPARISON_H
