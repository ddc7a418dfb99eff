// The fuzz target: the input is a sequence of operations and records (decoded exactly as
// the seeded random test decodes its generator's bytes), run on the list center beside
// the reference model. A divergence prints what differed and the operations that led
// there, and aborts so that the fuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reliability/ModelHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const reliability::RunResult run = reliability::RunBytes(data, size);
  if (run.failedAt != 0) {
    std::fprintf(stderr, "diverged after operation %llu of the input: %s\nlast operations:\n",
                 static_cast<unsigned long long>(run.failedAt), run.failure.c_str());
    for (const std::string& operation : run.lastOperations) {
      std::fprintf(stderr, "  %s\n", operation.c_str());
    }
    std::abort();
  }
  return 0;
}
