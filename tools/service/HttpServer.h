// HttpServer.h: the service's HTTP/1.1 side, on Boost.Beast and Boost.Asio. It accepts
// connections, reads requests, hands each to a Handler and writes the Answer back; it
// knows nothing of what the answers mean.
//
// Threads: a number of network threads, each with its own event loop (io_context) and its
// own connections, like one worker process of a classic server per core; the listening
// socket hands new connections to them in turn. A connection never moves between threads.
//
// Limits, as a user expects of a server: the request header at most maxHeaderBytes (431
// beyond), the body at most maxBodyBytes (413 beyond), the header read within
// headerTimeout of its first byte and the body within it too (slow clients cannot hold a
// connection), an idle keep-alive connection closed after idleTimeout, a write that makes
// no progress ended after writeTimeout, and at most maxConnections open (beyond, a
// new connection is answered 503 and closed). An answer after which the connection ends
// is followed by a short wait in which what the peer still sends is dropped, so that the
// close does not reset the connection before the peer has read the answer. Timeouts are checked by
// one sweep per thread every quarter second, not by a timer per request.
//
// Stopping: Shutdown closes the listening socket, ends idle connections and event
// streams at once, lets every request under way get its answer (with Connection: close),
// and gives up on what is left after a grace period.

#ifndef SERVERLIST_SERVICE_HTTPSERVER_H
#define SERVERLIST_SERVICE_HTTPSERVER_H

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "service/HttpTypes.h"
#include "service/Metrics.h"

namespace serverlist::service {

struct HttpSettings {
  size_t threads = 1;
  size_t maxConnections = 10000;
  std::chrono::milliseconds headerTimeout{10000};
  std::chrono::milliseconds idleTimeout{75000};
  std::chrono::milliseconds writeTimeout{30000};
  std::chrono::milliseconds streamKeepAlive{15000};  // a silent event stream's comment
  size_t maxHeaderBytes = 16 * 1024;
  size_t maxBodyBytes = 64 * 1024;
  std::string serverName = "serverlist";  // the Server field
};

class HttpServer {
 public:
  // metrics: one shard per thread.
  HttpServer(HttpSettings settings, Handler& handler, RequestMetrics& metrics);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens. Returns the address and port it listens on (the port the system
  // chose, for port 0). Throws ToolError naming the address when it cannot.
  boost::asio::ip::tcp::endpoint Listen(const boost::asio::ip::tcp::endpoint& endpoint);

  // Starts the network threads.
  void Start();

  // Stops as described above; done is called once, from a network thread, when the
  // last connection has closed or the grace period is over.
  void Shutdown(std::chrono::milliseconds grace, std::function<void()> done);

  // Waits for the network threads to end (after Shutdown's done).
  void Join();

  struct Impl;  // the threads, the listener and the connections

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_HTTPSERVER_H
