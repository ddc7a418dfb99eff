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
std::vector<std::string> Cells(const Comparison& row, const std::vector<Sample>& ours,
                               const std::vector<Sample>& peer, bool* met) {
  const double ratio = Median(Times(ours)) / Median(Times(peer));
  // Repetition i of ours against repetition i of the peer: the interleaving puts them
  // close together in time, so their ratio shows how steady the comparison is.
  const size_t pairs = std::min(ours.size(), peer.size());
  double low = 0, high = 0;
  size_t pairsMet = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const double r = ours[i].seconds / peer[i].seconds;
    low = i == 0 ? r : std::min(low, r);
    high = i == 0 ? r : std::max(high, r);
    if (row.target > 0 && r <= row.target) ++pairsMet;
  }
  double mostAllocations = 0;
  for (const Sample& s : ours) mostAllocations = std::max(mostAllocations, s.allocations);

  std::string target = "-", verdict = "-";
  *met = true;
  if (row.target > 0) {
    target = Number("<= %.1fx", row.target);
    *met = ratio <= row.target;
    verdict = std::string(*met ? "yes" : "NO") + " (" + std::to_string(pairsMet) + "/" +
              std::to_string(pairs) + " reps)";
  }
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
  return verbose_ ? ConsoleReporter::ReportContext(context) : true;
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration) continue;
    const std::string name = run.run_name.function_name;
    if (run.error_occurred) {
      errors_.push_back(name + ": " + run.error_message);
      continue;
    }
    Sample sample;
    sample.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    auto counter = run.counters.find(kAllocationsCounter);
    if (counter != run.counters.end()) sample.allocations = counter->second.value;
    samples_[name].push_back(sample);
  }
  if (verbose_) ConsoleReporter::ReportRuns(runs);
}

std::string FormatTable(const CollectingReporter& reporter, bool markdown, bool* allMet) {
  const std::vector<std::string> header = {"case", "peer", "ours", "peer time", "ratio",
                                           "range over reps", "target", "met"};
  std::vector<std::vector<std::string>> table = {header};
  *allMet = true;
  for (const Comparison& row : Rows()) {
    auto ours = reporter.Samples().find(row.ours);
    auto peer = reporter.Samples().find(row.peer);
    if (ours == reporter.Samples().end() || peer == reporter.Samples().end()) continue;
    bool met = true;
    table.push_back(Cells(row, ours->second, peer->second, &met));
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
      out += cells[c] + std::string(widths[c] - cells[c].size() + 2, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  return out;
}

}  // namespace bench
