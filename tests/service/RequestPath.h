// RequestPath.h: the service's request path without sockets, for the fuzz target and the
// replay of its corpus. Bytes are parsed as a connection parses them (Beast's parser with
// the service's limits), each request goes to the API on a loaded sample catalogue, the
// owner's jobs run on this thread, and every answer is checked:
//   - every request gets exactly one answer, never 5xx;
//   - a JSON answer's body is JSON;
//   - a write from a peer that may not write is refused;
//   - the registered servers and the list center agree afterwards.
//
// Input: the first byte's lowest bit says whether the peer is on loopback (the API has no
// token, so only a loopback peer may write); the rest is one or more requests, as a client
// sends them on one connection.

#ifndef SERVERLISTCENTER_TESTS_SERVICE_REQUESTPATH_H
#define SERVERLISTCENTER_TESTS_SERVICE_REQUESTPATH_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace servicetest {

struct PathResult {
  size_t requests = 0;  // requests parsed and answered
  std::string failure;  // empty when every check held
};

// Runs one input. The service is set up at the first call and kept for the next.
PathResult RunRequestBytes(const uint8_t* data, size_t size);

}  // namespace servicetest

#endif  // SERVERLISTCENTER_TESTS_SERVICE_REQUESTPATH_H
