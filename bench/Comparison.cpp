/*
 * Sets benchmarks of the component against their peers in a table of medians, ratios and verdicts.
 * Rows and notes gather in static lists, while the reporter files one sample per successful
 * repetition under the benchmark's name. FormatTable comes after the run: it finds the samples by
 * the names in each row, and Cells reduces them to text. A row's names must therefore equal the
 * registered ones exactly, or the row is left out.
 */
#include "Comparison.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace bench {
namespace {

std::vector<Comparison>& Rows() {
  static std::vector<Comparison> rows;
  return rows;
}

std::vector<std::string>& NoteLines() {
  static std::vector<std::string> notes;
  return notes;
}

// Takes its own copy because sorting reorders it. An even count averages the two middle values: 1,
// 2, 3, 10 gives 2.5, which one slow repetition hardly moves. The list must not be empty;
// ReportRuns creates an entry only together with its first sample.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> Times(const std::vector<Sample>& samples) {
  std::vector<double> times;
  for (const Sample& s : samples) times.push_back(s.seconds);
  return times;
}

std::string Duration(double seconds) {
  char text[32];
  if (seconds < 1e-6) {
    std::snprintf(text, sizeof text, "%.2f ns", seconds * 1e9);
  } else if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  }
  return text;
}

std::string Number(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Column texts of one row.
// targetOurs and targetPeer are null unless the row's target is another pair's ratio.
std::vector<std::string> Cells(const Comparison& row, const std::vector<Sample>& ours,
                               const std::vector<Sample>& peer,
                               const std::vector<Sample>* targetOurs,
                               const std::vector<Sample>* targetPeer, bool* met) {
  // Medians of 3 ms and 2 ms give 1.5, so a value below 1 means ours is faster.
  const double ratio = Median(Times(ours)) / Median(Times(peer));
  const bool relative = targetOurs != nullptr && targetPeer != nullptr;
  const double targetRatio =
      relative ? Median(Times(*targetOurs)) / Median(Times(*targetPeer)) : row.target;
  // Repetition i of ours against repetition i of the peer: the interleaving puts them
  // close together in time, so their ratio shows how steady the comparison is.
  size_t pairs = std::min(ours.size(), peer.size());
  // The loop reads all four lists at the same index, so the shortest sets the count.
  if (relative) pairs = std::min({pairs, targetOurs->size(), targetPeer->size()});
  double low = 0, high = 0;
  size_t pairsMet = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const double r = ours[i].seconds / peer[i].seconds;
    low = i == 0 ? r : std::min(low, r);
    high = i == 0 ? r : std::max(high, r);
    const double limit =
        relative ? (*targetOurs)[i].seconds / (*targetPeer)[i].seconds : row.target;
    // This count only informs: the verdict compares the medians, so a row can pass with 2/3 reps.
    if (limit > 0 && r <= limit) ++pairsMet;
  }
  double mostAllocations = 0;
  // The worst repetition counts, so a single one that allocates fails a noAllocation row. A sample
  // without the counter holds 0.
  for (const Sample& s : ours) mostAllocations = std::max(mostAllocations, s.allocations);

  std::string target = "-", verdict = "-";
  *met = true;
  if (targetRatio > 0) {
    target = Number(relative ? "<= %.2fx" : "<= %.1fx", targetRatio);
    *met = ratio <= targetRatio;
    verdict = std::string(*met ? "yes" : "NO") + " (" + std::to_string(pairsMet) + "/" +
              std::to_string(pairs) + " reps)";
  }
  // The allocation rule comes on top of the ratio target, and both must hold. Without a ratio
  // target the cell reads "-, 0 allocs".
  if (row.noAllocation) {
    target += ", 0 allocs";
    const bool none = mostAllocations == 0;
    *met = *met && none;
    verdict += none ? ", 0 allocs/op" : ", NO: " + Number("%.3g", mostAllocations) + " allocs/op";
  }
  return {row.title,
          row.peerTitle,
          Duration(Median(Times(ours))),
          Duration(Median(Times(peer))),
          Number("%.2fx", ratio),
          Number("%.2f", low) + "-" + Number("%.2f", high),
          target,
          verdict};
}

}  // namespace

void AddComparison(const Comparison& comparison) { Rows().push_back(comparison); }

void AddNote(const std::string& line) { NoteLines().push_back(line); }
const std::vector<std::string>& Notes() { return NoteLines(); }

bool CollectingReporter::ReportContext(const Context& context) {
  // Returning true lets the benchmarks run; false would make the library stop before them.
  return verbose_ ? ConsoleReporter::ReportContext(context) : true;
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as mean and stddev arrive as runs too and would distort the medians.
    if (run.run_type != Run::RT_Iteration) continue;
    // This part of the name lacks the suffixes that the library appends, such as
    // /iterations:1/manual_time, so it matches the name a row gives.
    const std::string name = run.run_name.function_name;
    if (run.error_occurred) {
      errors_.push_back(name + ": " + run.error_message);
      continue;
    }
    Sample sample;
    // The library accumulates seconds over the whole repetition: 0.5 s over 1,000 iterations is
    // 0.0005 s.
    sample.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    auto counter = run.counters.find(kAllocationsCounter);
    if (counter != run.counters.end()) sample.allocations = counter->second.value;
    samples_[name].push_back(sample);
  }
  if (verbose_) ConsoleReporter::ReportRuns(runs);
}

std::string FormatTable(const CollectingReporter& reporter, bool markdown, bool* allMet) {
  const std::vector<std::string> header = {
      "case", "peer", "ours", "peer time", "ratio", "range over reps", "target", "met"};
  std::vector<std::vector<std::string>> table = {header};
  *allMet = true;
  for (const Comparison& row : Rows()) {
    auto ours = reporter.Samples().find(row.ours);
    auto peer = reporter.Samples().find(row.peer);
    // A benchmark that was filtered out or failed in every repetition has no entry; its row is
    // skipped and leaves *allMet as it is.
    if (ours == reporter.Samples().end() || peer == reporter.Samples().end()) continue;
    const std::vector<Sample>* targetOurs = nullptr;
    const std::vector<Sample>* targetPeer = nullptr;
    if (!row.targetOurs.empty()) {
      auto o = reporter.Samples().find(row.targetOurs);
      auto p = reporter.Samples().find(row.targetPeer);
      if (o == reporter.Samples().end() || p == reporter.Samples().end()) continue;
      targetOurs = &o->second;
      targetPeer = &p->second;
    }
    bool met = true;
    table.push_back(Cells(row, ours->second, peer->second, targetOurs, targetPeer, &met));
    *allMet = *allMet && met;
  }

  std::string out;
  if (markdown) {
    for (size_t r = 0; r < table.size(); ++r) {
      out += "|";
      for (const std::string& cell : table[r]) out += " " + cell + " |";
      out += "\n";
      if (r == 0) {
        out += "|";
        for (size_t c = 0; c < header.size(); ++c) out += c < 2 ? "---|" : "--:|";
        out += "\n";
      }
    }
    return out;
  }
  std::vector<size_t> widths(header.size(), 0);
  for (const auto& cells : table) {
    for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  for (const auto& cells : table) {
    for (size_t c = 0; c < cells.size(); ++c) {
      // Pads to the column's width plus a gap of two: 4 characters in a column of 10 get 8 spaces.
      // The last cell's padding is trimmed before the line ends.
      out += cells[c] + std::string(widths[c] - cells[c].size() + 2, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  return out;
}

}  // namespace bench
