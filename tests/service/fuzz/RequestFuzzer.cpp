// The fuzz target of the service's request path: routing, header fields and JSON bodies,
// from the bytes a client sends (see RequestPath.h). A failed check prints why and
// aborts, so that the fuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "service/RequestPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const servicetest::PathResult result = servicetest::RunRequestBytes(data, size);
  if (!result.failure.empty()) {
    std::fprintf(stderr, "%s\n", result.failure.c_str());
    std::abort();
  }
  return 0;
}
