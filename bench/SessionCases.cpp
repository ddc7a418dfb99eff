// The host tool's scripted session: a platform's day of register, online and remove
// commands, piped into serverlist as one process. The row compares the time per command
// of a session of 100,000 commands with one of 10,000: a session whose commands cost the
// same however many servers are registered keeps the ratio near 1. The time of a session
// that only loads (starting the program, loading the library and the catalogue) is
// measured beside each and taken off, so that what is divided is the commands' time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "Cases.h"
#include "Comparison.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"

namespace bench {

namespace {

// The kinds of the sample catalogue, so that every server is counted into a kind and
// placed into regions.
const int kKinds[] = {101, 102, 103, 104, 201, 202, 203, 204, 301, 302, 401, 402};

// commands lines, four for every two servers: register both, report the first's count,
// remove the second, so that the registered servers grow to a quarter of the commands.
std::string Script(size_t commands) {
  std::string script = "load\n";
  for (size_t i = 0; i + 4 <= commands; i += 4) {
    const size_t first = i / 2;
    const size_t second = first + 1;
    auto key = [](size_t server) {
      return std::to_string(kKinds[server % std::size(kKinds)]) + " " +
             std::to_string(server / std::size(kKinds) + 1);
    };
    script += "register " + key(first) + " s" + std::to_string(first) + " --online 3\n";
    script += "register " + key(second) + " s" + std::to_string(second) + " --online 5\n";
    script += "online " + key(first) + " 7\n";
    script += "remove " + key(second) + "\n";
  }
  return script;
}

const dbtest::TempDirectory& SampleDirectory() {
  static const dbtest::TempDirectory directory;
  static const bool made = [] {
    ProcessOptions here;
    here.workingDirectory = directory.Path();
    ProcessResult result = RunProcess({SERVERLIST_PATH, "create-sample"}, here);
    if (result.exitCode != 0) throw std::runtime_error("create-sample failed: " + result.err);
    return true;
  }();
  (void)made;
  return directory;
}

void Session(benchmark::State& state) {
  const size_t commands = static_cast<size_t>(state.range(0));
  ProcessOptions options;
  options.workingDirectory = SampleDirectory().Path();
  options.input = Script(commands);
  ProcessOptions loadOnly = options;
  loadOnly.input = Script(0);
  auto timed = [](const ProcessOptions& run, double& seconds) {
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = RunProcess({SERVERLIST_PATH, "-q", "session"}, run);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  for (auto _ : state) {
    double fixed = 0;
    double whole = 0;
    ProcessResult base = timed(loadOnly, fixed);
    ProcessResult result = timed(options, whole);
    if (base.exitCode != 0 || result.exitCode != 0) {
      state.SkipWithError(
          ("the session failed: " + (base.err + result.err).substr(0, 200)).c_str());
      break;
    }
    state.SetIterationTime(std::max(whole - fixed, 0.0) / static_cast<double>(commands));
  }
}

}  // namespace

void RegisterSessionCases() {
  for (int64_t commands : {10000, 100000}) {
    benchmark::RegisterBenchmark(("session/" + std::to_string(commands)).c_str(), Session)
        ->Arg(commands)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }
  AddComparison({"serverlist session, time per command, 100,000 register/online/remove commands",
                 "session/100000", "session/10000", "the same at 10,000 commands", 1.5});
}

}  // namespace bench
