// Every input of the request path's seed corpus, replayed in every build, so that the
// fuzz target keeps working and a finding added to the corpus stays a regression test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "service/RequestPath.h"

namespace {

TEST(RequestCorpus, EverySeedIsAnsweredWithinTheRules) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(SLC_REQUEST_CORPUS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  ASSERT_GE(seeds.size(), 5u) << "the seeds in " << SLC_REQUEST_CORPUS;
  size_t requests = 0;
  for (const auto& seed : seeds) {
    std::ifstream file(seed, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    const servicetest::PathResult result = servicetest::RunRequestBytes(bytes.data(), bytes.size());
    EXPECT_EQ(result.failure, "") << seed;
    EXPECT_GT(result.requests, 0u) << seed;
    requests += result.requests;
  }
  std::printf("%zu seeds, %zu requests\n", seeds.size(), requests);
}

}  // namespace
