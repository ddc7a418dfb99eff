// Every input of the fuzz target's seed corpus, replayed in every build: the corpus keeps
// holding as the component changes, and a fuzzer finding that is added to the corpus
// stays a regression test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reliability/ModelHarness.h"

namespace {

TEST(FuzzCorpus, EverySeedRunsAgainstTheModelWithoutADivergence) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(SLC_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  ASSERT_FALSE(seeds.empty()) << "no seed in " << SLC_FUZZ_CORPUS;
  uint64_t operations = 0;
  for (const auto& seed : seeds) {
    std::ifstream file(seed, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << seed;
    const reliability::RunResult run = reliability::RunBytes(bytes.data(), bytes.size());
    EXPECT_EQ(run.failedAt, 0u) << seed << ": " << run.failure;
    EXPECT_GT(run.ran, 0u) << seed;
    operations += run.ran;
  }
  std::printf("%zu seeds, %llu operations\n", seeds.size(),
              static_cast<unsigned long long>(operations));
}

}  // namespace
