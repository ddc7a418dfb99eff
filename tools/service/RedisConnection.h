// RedisConnection.h: one connection to Redis through hiredis's asynchronous client, run by
// an Asio event loop. hiredis formats the commands, keeps their callbacks in order and
// parses the replies; it ships no adapter for Asio, so this file is that adapter: hiredis
// says when it wants to read or write the socket (the addRead/addWrite hooks), Asio waits
// for the socket to be ready without taking it over (a stream_descriptor that is released,
// never closed, since hiredis owns the descriptor), and calls hiredis back to do the read
// or the write. Commands given between two turns of the loop leave in one write, so
// commands pipeline without anything asking for it.
//
// Every command gets exactly one callback: with its reply, or with none (a null reply)
// when the connection ended first. Redis's own error replies arrive as replies of type
// REDIS_REPLY_ERROR. hiredis 0.14 has no timeouts of its own: whoever uses a connection
// watches the time its commands take (a Redis that is stopped keeps its connections open
// and answers nothing).
//
// Threads: everything, the callbacks included, on the thread that runs the io_context.
// Callbacks may give further commands and may Close the connection; Close runs the
// callbacks still waiting (with no reply) before it returns, unless it is called from one
// of them, in which case they run when that callback returns.

#ifndef SERVERLIST_SERVICE_REDISCONNECTION_H
#define SERVERLIST_SERVICE_REDISCONNECTION_H

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace serverlist::service {

class RedisConnection : public std::enable_shared_from_this<RedisConnection> {
 public:
  // reply: null when the connection ended before the reply came.
  using Callback = std::function<void(redisReply* reply)>;
  // error: why the connection ended; empty when Close ended it.
  using Closed = std::function<void(const std::string& error)>;

  // Starts connecting to a numeric address (IPv4 or IPv6) and port; commands may be
  // given at once and are sent when the connection is made. closed is called once, when
  // the connection ends (a failed connect included), unless Close ended it. Returns null
  // with error set when not even the attempt could start.
  static std::shared_ptr<RedisConnection> Open(boost::asio::io_context& loop,
                                               const std::string& address, uint16_t port,
                                               Closed closed, std::string& error);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Queues a command (its words as they are, binary-safe). When the connection has
  // ended, done is called with no reply on the next turn of the loop.
  void Command(const std::vector<std::string_view>& words, Callback done);

  // Ends the connection at once: waiting commands get no reply; closed is not called.
  void Close();

  bool IsOpen() const { return context_ != nullptr; }
  // Commands sent whose replies have not come.
  size_t Waiting() const { return waiting_; }

 private:
  struct Watcher;
  RedisConnection(boost::asio::io_context& loop, Closed closed);
  static void OnReply(redisAsyncContext* context, void* reply, void* data);
  static void OnConnect(const redisAsyncContext* context, int status);
  static void OnDisconnect(const redisAsyncContext* context, int status);
  void Ended(const std::string& error);

  boost::asio::io_context& loop_;
  Closed closed_;
  redisAsyncContext* context_ = nullptr;  // null once the connection has ended
  std::shared_ptr<Watcher> watcher_;
  size_t waiting_ = 0;
  bool closing_ = false;  // Close is under way: closed_ is not called
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_REDISCONNECTION_H
