// Service.h: `serverlist serve`, the list center as a network service. It loads the
// catalogue at start, listens for HTTP, and serves the API of Api.h until SIGTERM or
// SIGINT; SIGHUP reloads the catalogue (as POST /v1/reload does).
//
// The parts: the owner thread runs LiveCenter (the list center and the live state) on
// its event loop; the network threads run HttpServer; Api joins them. The component is
// created, used and released on the owner thread alone.

#ifndef SERVERLIST_SERVICE_SERVICE_H
#define SERVERLIST_SERVICE_SERVICE_H

#include <cstdint>
#include <string>

#include "host/Connection.h"

namespace serverlist::service {

struct ServeOptions {
  std::string listen = "127.0.0.1:8080";           // --listen ADDRESS:PORT
  unsigned lease = 15;                             // --lease SECONDS
  std::string tokenVariable = "SERVERLIST_TOKEN";  // --token-env NAME
  bool tokenVariableGiven = false;                 // --token-env was on the command line
  unsigned threads = 2;                            // --threads N
  unsigned maxConnections = 10000;                 // --max-connections N
  unsigned headerTimeout = 10;                     // --header-timeout SECONDS
  unsigned idleTimeout = 75;                       // --idle-timeout SECONDS
  // Shared with other instances through Redis (RedisChangeStore.h); none without --redis.
  std::string redis;                                                // --redis HOST[:PORT]
  std::string redisPasswordVariable = "SERVERLIST_REDIS_PASSWORD";  // --redis-password-env
  bool redisPasswordVariableGiven = false;
  std::string redisPrefix = "serverlist:";  // --redis-prefix TEXT
  double redisTimeout = 2;                  // --redis-timeout SECONDS
  uint64_t redisStreamLength = 100000;      // --redis-stream-length N
  bool redisOptionsGiven = false;           // any --redis-* option was on the command line
};

// Runs the service until it is told to stop. Returns the exit status (0 after a clean
// stop). Throws UsageError for options that cannot work, ToolError when the catalogue
// cannot be loaded at start or the address cannot be listened on.
int RunService(const ServeOptions& serve, const ConnectionOptions& connection,
               const std::string& library, bool quiet);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_SERVICE_H
