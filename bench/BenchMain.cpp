// slc_bench: runs every case of the component beside its peer and prints one table.
//
//   slc_bench [--markdown=FILE] [--command=TEXT] [--verbose] [Google Benchmark flags]
//
// Run it with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true so
// that the repetitions of a case and of its peer alternate in one process. With
// --markdown, the table, the machine and the command replace the measured block of FILE
// (between the lines "<!-- measured:begin -->" and "<!-- measured:end -->"), and the text
// around it stays.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Cases.h"
#include "Comparison.h"

namespace {

constexpr const char* kBegin = "<!-- measured:begin -->";
constexpr const char* kEnd = "<!-- measured:end -->";

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.compare(0, 10, "model name") == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown";
}

// The cores this process may run on, e.g. "3" when pinned to one.
std::string Affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
  std::string cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!cores.empty()) cores += ",";
    cores += std::to_string(cpu);
  }
  return cores;
}

std::string Today() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  return text;
}

bool WriteMarkdown(const std::string& path, const std::string& block) {
  std::string text;
  {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    text = whole.str();
  }
  const size_t begin = text.find(kBegin);
  const size_t end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << "slc_bench: " << path << " has no measured block (" << kBegin << " ... " << kEnd
              << ")\n";
    return false;
  }
  text.replace(begin, end + std::strlen(kEnd) - begin, std::string(kBegin) + "\n" + block + kEnd);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // A child that the fresh-process cases start: one figure, nothing else.
  const std::string childFlag = "--fresh-child=";
  if (argc == 2 && std::string(argv[1]).compare(0, childFlag.size(), childFlag) == 0) {
    return bench::RunFreshChild(argv[1] + childFlag.size());
  }
  std::string markdown, command;
  bool verbose = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, 11, "--markdown=") == 0) {
      markdown = arg.substr(11);
    } else if (arg.compare(0, 10, "--command=") == 0) {
      command = arg.substr(10);
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

  bench::CollectingReporter reporter(verbose);
  try {
    // First, while the process holds nothing else, so that its peak reflects the center.
    bench::MeasureFootprint();
    bench::RegisterCenterCases();
    bench::RegisterLoadCases();
    bench::RegisterFreshProcessCases();
    bench::RegisterListGrowthCases();
    bench::RegisterSessionCases();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& error) {
    std::cerr << "slc_bench: " << error.what() << "\n";
    return 1;
  }
  benchmark::Shutdown();

  bool allMet = true;
  const std::string table = bench::FormatTable(reporter, false, &allMet);
  const std::string machine = std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (nproc), " +
                              CpuModel() + "; this run on core(s) " + Affinity();
  std::cout << "\n" << table << "\n";
  for (const std::string& note : bench::Notes()) std::cout << note << "\n";
  std::cout << "Machine: " << machine << ". " << Today() << ".\n";
  for (const std::string& error : reporter.Errors()) std::cerr << "error: " << error << "\n";
  std::cout << (allMet ? "Every target was met in this run.\n"
                       : "Not every target was met in this run (see the met column).\n");

  if (!markdown.empty()) {
    std::string block = "Measured " + Today() + " on " + machine + ", with\n\n    " +
                        (command.empty() ? std::string("slc_bench") : command) + "\n\n";
    block += bench::FormatTable(reporter, true, &allMet) + "\n";
    for (const std::string& note : bench::Notes()) block += note + "\n\n";
    if (!WriteMarkdown(markdown, block)) return 1;
    std::cout << "Written to " << markdown << ".\n";
  }
  return reporter.Errors().empty() ? 0 : 1;
}
