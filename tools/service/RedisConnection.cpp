#include "service/RedisConnection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

namespace serverlist::service {

// What waits on the socket for hiredis: shared by the waits under way, so that a wait
// that completes after the connection ended finds it ended and does nothing.
struct RedisConnection::Watcher : std::enable_shared_from_this<Watcher> {
  Watcher(boost::asio::io_context& loop, int fd) : socket(loop, fd) {}

  boost::asio::posix::stream_descriptor socket;  // never closes the descriptor: released
  redisAsyncContext* context = nullptr;
  std::weak_ptr<RedisConnection> owner;      // kept alive while hiredis runs its callbacks
  bool wantRead = false, wantWrite = false;  // what hiredis asked for
  bool readWaiting = false, writeWaiting = false;
  bool ended = false;  // hiredis let the context go

  // Waits for the socket to become readable (or writable), then lets hiredis read (or
  // write) and waits again for as long as hiredis wants it.
  void Wait(bool read) {
    bool& waiting = read ? readWaiting : writeWaiting;
    if (waiting || ended) return;
    waiting = true;
    auto self = shared_from_this();
    socket.async_wait(read ? boost::asio::posix::stream_descriptor::wait_read
                           : boost::asio::posix::stream_descriptor::wait_write,
                      [self, read](const boost::system::error_code& error) {
                        (read ? self->readWaiting : self->writeWaiting) = false;
                        if (error || self->ended) return;
                        std::shared_ptr<RedisConnection> keep = self->owner.lock();
                        if (!keep) return;
                        if (read && self->wantRead) redisAsyncHandleRead(self->context);
                        if (!read && self->wantWrite) redisAsyncHandleWrite(self->context);
                        if (!self->ended && (read ? self->wantRead : self->wantWrite)) {
                          self->Wait(read);
                        }
                      });
  }

  static Watcher& Of(void* data) { return *static_cast<Watcher*>(data); }
  static void AddRead(void* data) {
    Of(data).wantRead = true;
    Of(data).Wait(true);
  }
  static void DelRead(void* data) { Of(data).wantRead = false; }
  static void AddWrite(void* data) {
    Of(data).wantWrite = true;
    Of(data).Wait(false);
  }
  static void DelWrite(void* data) { Of(data).wantWrite = false; }
  // hiredis frees the context and closes the descriptor right after this.
  static void Cleanup(void* data) {
    Watcher& watcher = Of(data);
    watcher.ended = true;
    watcher.wantRead = watcher.wantWrite = false;
    boost::system::error_code ignored;
    watcher.socket.cancel(ignored);
    watcher.socket.release();
  }
};

RedisConnection::RedisConnection(boost::asio::io_context& loop, Closed closed)
    : loop_(loop), closed_(std::move(closed)) {}

std::shared_ptr<RedisConnection> RedisConnection::Open(boost::asio::io_context& loop,
                                                       const std::string& address, uint16_t port,
                                                       Closed closed, std::string& error) {
  redisAsyncContext* context = redisAsyncConnect(address.c_str(), port);
  if (context == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (context->err != 0) {
    error = context->errstr;
    redisAsyncFree(context);
    return nullptr;
  }
  std::shared_ptr<RedisConnection> connection(new RedisConnection(loop, std::move(closed)));
  connection->watcher_ = std::make_shared<Watcher>(loop, context->c.fd);
  connection->watcher_->context = context;
  connection->watcher_->owner = connection;
  connection->context_ = context;
  context->data = connection.get();
  context->ev.data = connection->watcher_.get();
  context->ev.addRead = &Watcher::AddRead;
  context->ev.delRead = &Watcher::DelRead;
  context->ev.addWrite = &Watcher::AddWrite;
  context->ev.delWrite = &Watcher::DelWrite;
  context->ev.cleanup = &Watcher::Cleanup;
  // Setting the connect callback asks for the first write event, which tells when the
  // connection is made.
  redisAsyncSetConnectCallback(context, &RedisConnection::OnConnect);
  redisAsyncSetDisconnectCallback(context, &RedisConnection::OnDisconnect);
  return connection;
}

RedisConnection::~RedisConnection() { Close(); }

void RedisConnection::Command(const std::vector<std::string_view>& words, Callback done) {
  if (context_ != nullptr) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    argv.reserve(words.size());
    lengths.reserve(words.size());
    for (std::string_view word : words) {
      argv.push_back(word.data());
      lengths.push_back(word.size());
    }
    auto* callback = new Callback(std::move(done));
    if (redisAsyncCommandArgv(context_, &RedisConnection::OnReply, callback,
                              static_cast<int>(argv.size()), argv.data(),
                              lengths.data()) == REDIS_OK) {
      ++waiting_;
      return;
    }
    done = std::move(*callback);
    delete callback;
  }
  boost::asio::post(loop_, [done = std::move(done)]() { done(nullptr); });
}

void RedisConnection::Close() {
  if (context_ == nullptr || closing_) return;
  closing_ = true;
  redisAsyncFree(context_);  // runs the waiting callbacks, then Cleanup and OnDisconnect
  context_ = nullptr;
}

void RedisConnection::OnReply(redisAsyncContext* context, void* reply, void* data) {
  auto* connection = static_cast<RedisConnection*>(context->data);
  std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
  if (connection->waiting_ > 0) --connection->waiting_;
  (*callback)(static_cast<redisReply*>(reply));
}

void RedisConnection::OnConnect(const redisAsyncContext* context, int status) {
  // A failed connect ends the context without a disconnect callback.
  if (status != REDIS_OK) {
    static_cast<RedisConnection*>(context->data)
        ->Ended(context->errstr[0] != '\0' ? context->errstr : "cannot connect");
  }
}

void RedisConnection::OnDisconnect(const redisAsyncContext* context, int status) {
  static_cast<RedisConnection*>(context->data)
      ->Ended(status == REDIS_OK           ? std::string()
              : context->errstr[0] != '\0' ? std::string(context->errstr)
                                           : std::string("the connection ended"));
}

void RedisConnection::Ended(const std::string& error) {
  context_ = nullptr;
  waiting_ = 0;
  if (closing_) return;
  closing_ = true;
  Closed closed = std::move(closed_);
  // Told on a turn of its own: hiredis is still freeing the context.
  if (closed) {
    boost::asio::post(loop_, [closed = std::move(closed), error]() {
      closed(error.empty() ? std::string("the connection ended") : error);
    });
  }
}

}  // namespace serverlist::service
