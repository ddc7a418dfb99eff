/*
 * Checks the options, brings the service up in a fixed order, then blocks the calling thread until
 * a signal ends it. Options are tested before the connection object is made, so a bad one throws
 * UsageError while no thread is running. The center is loaded, reloaded and stopped by jobs on the
 * owner io_context, which a single thread runs; the calling thread waits on promises that those
 * jobs fulfil. The catalogue is loaded first, then the Redis store is put in if asked for, then
 * the address is bound, and last the signal wait and the network side start.
 */
#include "service/Service.h"

#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/ToolError.h"
#include "service/Api.h"
#include "service/EventLog.h"
#include "service/HttpServer.h"
#include "service/LiveCenter.h"
#include "service/Metrics.h"
#include "service/RedisChangeStore.h"

namespace serverlist::service {

namespace {

using tcp = boost::asio::ip::tcp;

// ADDRESS:PORT with an IPv4 address, [IPv6] or localhost, and a port from 0 to 65535.
tcp::endpoint ParseListen(const std::string& text) {
  const std::string usage =
      "--listen takes ADDRESS:PORT (127.0.0.1:8080, [::1]:8080, port 0 "
      "for any free port), not '" +
      text + "'";
  // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and "8080". A text that
  // ends in the colon is refused here, which keeps an empty string from std::stoul below.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) throw UsageError(usage);
  std::string host = text.substr(0, colon);
  std::string portText = text.substr(colon + 1);
  // The order of the tests matters: with digits only and at most five of them, std::stoul can
  // neither throw nor overflow. 99999 gets as far as the comparison and is refused there.
  if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
      std::stoul(portText) > 65535) {
    throw UsageError(usage);
  }
  // Only a bracketed host is read as IPv6. Without brackets "::1:8080" splits into "::1" and
  // "8080", and make_address_v4 below refuses the host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address_v6(host, error);
    if (error) throw UsageError(usage);
    return {address, static_cast<uint16_t>(std::stoul(portText))};
  }
  // No name is looked up: localhost stands for the IPv4 loopback address, and other names fail in
  // make_address_v4.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address_v4(host, error);
  if (error) throw UsageError(usage);
  return {address, static_cast<uint16_t>(std::stoul(portText))};
}

// HOST[:PORT] of Redis: a name, an IPv4 address or [IPv6], and a port (6379 unless given).
// A URL, which may carry a password, is refused: the password comes from the environment.
void ParseRedis(const std::string& text, RedisSettings& settings) {
  const std::string usage =
      "--redis takes HOST:PORT (127.0.0.1:6379, [::1]:6379, redis.internal), not '" + text + "'";
  // Unlike usage, this message does not repeat the text, since what was typed may contain a
  // password.
  if (text.find('@') != std::string::npos || text.find("://") != std::string::npos) {
    throw UsageError(
        "--redis takes HOST:PORT, not a URL: the password comes from the variable "
        "--redis-password-env names, never from the command line");
  }
  std::string host = text, portText;
  // "[::1]:6379" gives the host "::1" and the rest ":6379"; with "[::1]" the rest is empty and
  // settings.port keeps its default.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) throw UsageError(usage);
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw UsageError(usage);
      portText = rest.substr(1);
    }
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(host, error);
    if (error) throw UsageError(usage);
  } else {
    // Here the first colon splits, so an IPv6 address without brackets fails later: "fe80::1"
    // gives the host "fe80" and the port text ":1", which is not all digits, and "::1" gives an
    // empty host.
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
      portText = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
  }
  if (host.empty() || host.find_first_of(" \t[]/") != std::string::npos) throw UsageError(usage);
  settings.host = host;
  // Port 0 is refused here, though ParseListen takes it: it can ask for any free port when binding
  // but is nothing to connect to.
  if (!portText.empty()) {
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
        std::stoul(portText) == 0 || std::stoul(portText) > 65535) {
      throw UsageError(usage);
    }
    settings.port = static_cast<uint16_t>(std::stoul(portText));
  } else if (text.back() == ':') {
    // "redis:" leaves portText empty just as "redis" does, so the last character tells a missing
    // port number from a port left out. The text cannot be empty here, since host was not.
    throw UsageError(usage);
  }
}

// What --redis and the options beside it ask for; none without --redis.
std::optional<RedisSettings> RedisOptions(const ServeOptions& serve) {
  if (serve.redis.empty()) {
    if (serve.redisOptionsGiven) {
      throw UsageError("the --redis-* options need --redis HOST:PORT");
    }
    return std::nullopt;
  }
  RedisSettings settings;
  ParseRedis(serve.redis, settings);
  const char* password = std::getenv(serve.redisPasswordVariable.c_str());
  // A variable that is set but empty counts as unset. That is an error only when the option named
  // the variable; with the default name it means a Redis without a password.
  if (password != nullptr && *password != '\0') {
    settings.password = password;
  } else if (serve.redisPasswordVariableGiven) {
    throw UsageError("--redis-password-env names " + serve.redisPasswordVariable +
                     ", which is not set: put Redis's password there, or leave "
                     "--redis-password-env out for a Redis without one");
  }
  if (serve.redisPrefix.empty()) throw UsageError("--redis-prefix must not be empty");
  settings.prefix = serve.redisPrefix;
  // Written as a negated range so that NaN is refused too, as both comparisons are false for it.
  if (!(serve.redisTimeout >= 0.01 && serve.redisTimeout <= 3600)) {
    throw UsageError("--redis-timeout takes seconds from 0.01 to 3600");
  }
  // Cut to whole milliseconds: 2.5 becomes 2500. The lower bound above keeps the result from being
  // 0.
  settings.timeout = std::chrono::milliseconds(static_cast<int64_t>(serve.redisTimeout * 1000));
  if (serve.redisStreamLength < 100) {
    throw UsageError("--redis-stream-length must be at least 100");
  }
  settings.streamLength = serve.redisStreamLength;
  settings.lease = std::chrono::seconds(serve.lease);
  return settings;
}

std::string Url(const tcp::endpoint& endpoint) {
  std::ostringstream url;
  url << "http://" << endpoint;  // Asio writes an IPv6 endpoint as [address]:port
  return url.str();
}

// A service keeps a descriptor per connection: take what the system allows.
size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // A process may raise its soft limit up to the hard one without privileges. If the call fails
  // all the same, the soft limit stays in force and is what gets returned.
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace

int RunService(const ServeOptions& serve, const ConnectionOptions& connectionOptions,
               const std::string& library, bool quiet) {
  const tcp::endpoint requested = ParseListen(serve.listen);
  std::optional<std::string> token;
  const char* value = std::getenv(serve.tokenVariable.c_str());
  // An empty variable counts as no token, so the empty string never becomes the bearer token.
  if (value != nullptr && *value != '\0') {
    token = value;
  } else if (serve.tokenVariableGiven) {
    throw UsageError("--token-env names " + serve.tokenVariable +
                     ", which is not set: put the token there, or leave --token-env out to take "
                     "writes from loopback only");
  }
  if (!token && !requested.address().is_loopback()) {
    throw UsageError("without a token serve listens on loopback only, not on " + serve.listen +
                     ": set a token in " + serve.tokenVariable +
                     " (or the variable --token-env names) to listen beyond it");
  }
  if (serve.lease == 0) throw UsageError("--lease must be at least 1 second");
  if (serve.threads == 0) throw UsageError("--threads must be at least 1");
  if (serve.headerTimeout == 0 || serve.idleTimeout == 0) {
    throw UsageError("--header-timeout and --idle-timeout must be at least 1 second");
  }
  const std::optional<RedisSettings> redis = RedisOptions(serve);
  Connection connection(connectionOptions);
  // Writing to a socket whose peer has gone raises SIGPIPE, which would end the process by
  // default; ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);

  HttpSettings http;
  http.threads = serve.threads;
  // Descriptors for the catalogue's database, the libraries and the listener stay free.
  const size_t files = OpenFileLimit();
  // 64 descriptors are held back: a limit of 1024 allows 960 connections, and one of 129 allows
  // 65.
  http.maxConnections = std::min<size_t>(serve.maxConnections, files > 128 ? files - 64 : 64);
  if (http.maxConnections < serve.maxConnections) {
    ServiceLog("the system allows " + std::to_string(files) + " open files: at most " +
               std::to_string(http.maxConnections) + " connections");
  }
  http.headerTimeout = std::chrono::seconds(serve.headerTimeout);
  http.idleTimeout = std::chrono::seconds(serve.idleTimeout);
  http.serverName = "serverlist/" SERVERLIST_VERSION;

  // The network side is declared first, so that it ends last: the owner's loop, and any
  // job still queued on it holding a connection, ends before the connections' loops.
  std::unique_ptr<HttpServer> server;
  RequestMetrics metrics(Api::RouteLabels(), http.threads);
  PublishedTable published;
  boost::asio::io_context owner(1);
  // Without this guard owner.run() would return as soon as the queue was empty, and jobs posted
  // later would never run.
  auto ownerWork = boost::asio::make_work_guard(owner);
  EventLog events(owner, 10000, 16 * 1024 * 1024);
  LiveSettings settings;
  settings.library = library;
  settings.quiet = quiet;
  settings.lease = std::chrono::seconds(serve.lease);
  LiveCenter live(owner, connection, settings, events, published);
  Api api(owner, live, published, events, metrics, token);
  server = std::make_unique<HttpServer>(http, api, metrics);

  std::thread ownerThread([&owner]() { owner.run(); });
  // The posted job may refer to locals because the join below waits for it. Call this once on a
  // way out: a second join would throw, and leaving without a join would terminate the process.
  auto stopOwner = [&]() {
    boost::asio::post(owner, [&]() {
      live.Stop();
      ownerWork.reset();
      owner.stop();
    });
    ownerThread.join();
  };

  // The center is made and loaded on the owner thread, like everything it does.
  std::promise<std::string> started;
  // A ToolError is carried over as text, with an empty string for success, because an exception
  // that left the handler would come out of owner.run() and end the process.
  boost::asio::post(owner, [&]() {
    try {
      live.Start();
      started.set_value(std::string());
    } catch (const ToolError& e) {
      started.set_value(e.what());
    }
  });
  std::string failure = started.get_future().get();
  if (!failure.empty()) {
    stopOwner();
    throw ToolError(failure);
  }
  if (redis) {
    // Shared through Redis: the registry is read before the service listens, for as long
    // as Redis may take to answer; if it is out of reach, the service listens anyway,
    // answers reads with what it holds, refuses writes and goes on trying.
    auto synced = std::make_shared<std::promise<void>>();
    // This promise can be a plain local, as the wait for it has no time limit. synced is shared
    // because the wait for it may give up, and the callback may then come after this block has
    // ended.
    std::promise<void> installed;
    boost::asio::post(owner, [&, synced]() {
      auto store = std::make_unique<RedisChangeStore>(owner, live, *redis);
      // The reference is taken before the move; the object stays where it is when its unique_ptr
      // changes hands.
      RedisChangeStore& started = *store;
      live.SetStore(std::move(store));
      started.Start([synced]() { synced->set_value(); });
      installed.set_value();
    });
    installed.get_future().wait();
    // With a Redis timeout of 2 s this waits up to 3 s, and running out of time is logged but does
    // not stop the start.
    if (synced->get_future().wait_for(redis->timeout + std::chrono::seconds(1)) !=
        std::future_status::ready) {
      std::string reason;
      live.Store().Ready(reason);
      ServiceLog("listening before the first read of the registry: " + reason);
    }
  }

  tcp::endpoint bound;
  try {
    // The endpoint returned is the one to report, since a requested port of 0 is replaced by a
    // real one on binding.
    bound = server->Listen(requested);
  } catch (const ToolError&) {
    stopOwner();
    throw;
  }
  ServiceLog("loaded the catalogue from " + connection.Describe() + "; writes " +
             (token ? "need the bearer token in " + serve.tokenVariable
                    : std::string("are taken from loopback only (no token set)")) +
             "; leases of " + std::to_string(serve.lease) + " s" +
             (redis ? "; the live list is shared through Redis at " + redis->host + ":" +
                          std::to_string(redis->port) + " under '" + redis->prefix + "'"
                    : std::string()));
  std::cout << "serverlist serve: listening on " << Url(bound) << std::endl;

  boost::asio::signal_set signals(owner, SIGTERM, SIGINT, SIGHUP);
  std::promise<void> stopped;
  // A std::function, so that the lambda can call itself: one async_wait delivers one signal, and
  // SIGHUP has to ask for the next. A stop signal does not, which keeps stopped from being set
  // twice.
  std::function<void()> awaitSignal = [&]() {
    signals.async_wait([&](const boost::system::error_code& error, int signal) {
      if (error) return;
      if (signal == SIGHUP) {
        ServiceLog("SIGHUP: reloading the catalogue");
        live.Reload();
        awaitSignal();
        return;
      }
      ServiceLog(std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                 ": stopping (no new connections; requests under way get their answers)");
      api.Drain();
      server->Shutdown(std::chrono::milliseconds(4000), [&]() { stopped.set_value(); });
    });
  };
  // The first wait is begun on the owner thread too, so the signal set is not used from two
  // threads at once.
  boost::asio::post(owner, awaitSignal);
  server->Start();
  stopped.get_future().wait();
  // The network threads end before the owner's loop is stopped, so a job they post until then
  // still has a loop to go to.
  server->Join();
  boost::asio::post(owner, [&]() { signals.cancel(); });
  stopOwner();
  ServiceLog("stopped");
  return 0;
}

}  // namespace serverlist::service
