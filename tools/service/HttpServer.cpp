/*
 * Serves HTTP/1.1 on a fixed set of network threads, each with its own loop, connections and sweep
 * timer. The first worker's loop accepts and deals sockets out in turn; from then on a session's
 * state is touched only on its own worker's loop, so it needs no lock. A session reads a request,
 * hands it to the handler and writes the answer, then reads again, lingers, or turns into an event
 * stream that alternates pulling and writing. Its operations set deadlines that the sweep
 * enforces. Call Listen, Start, Shutdown and Join in that order; Shutdown drains, and the last
 * connection to close or the grace timer finishes it.
 */
#include "service/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "host/ToolError.h"
#include "service/HttpRequest.h"

namespace serverlist::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// No clock reading reaches this value, so the sweep's one comparison needs no special case for
// sessions without a deadline.
constexpr auto kNoDeadline = Clock::time_point::max();
// Deadlines are looked at only this often, so a connection with a 10 s limit ends somewhere
// between 10 and about 10.25 s.
constexpr std::chrono::milliseconds kSweepInterval{250};
constexpr std::chrono::milliseconds kLingerTime{2000};
constexpr std::chrono::milliseconds kAcceptRetry{50};
constexpr size_t kIdleBuffer = 4096;  // the most an idle connection's buffer keeps
constexpr size_t kRefusals = 64;      // connections over the cap that are answered 503

bool IsLoopback(const asio::ip::address& address) {
  if (address.is_loopback()) return true;
  return address.is_v6() && address.to_v6().is_v4_mapped() &&
         asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
}

// The Date field's text for now.
std::string HttpDate() {
  char text[64];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the caller's struct instead of a shared one, so several workers may format the
  // date at the same time.
  gmtime_r(&now, &utc);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

class Session;

}  // namespace

// One network thread: its loop, its connections and its sweep.
struct Worker {
  explicit Worker(size_t number) : index(number), sweep(io), date(HttpDate()) {}
  size_t index;
  // The hint 1 tells Asio that a single thread runs this loop; other threads hand work in with
  // post. The loop is declared before the timer because the timer is built from it.
  asio::io_context io{1};
  asio::steady_timer sweep;
  // Plain pointers that own nothing: a session is kept alive by the handlers of its pending
  // operations, and Close takes it off the list before it can go away.
  std::list<Session*> sessions;  // every open connection of this thread
  std::string date;              // the Date field, renewed by the sweep
  std::thread thread;
};

// State shared by the workers. What several threads touch is atomic or under doneMutex; the
// acceptor, its retry timer, nextWorker and graceTimer belong to the first worker's loop once the
// threads run.
struct HttpServer::Impl {
  Impl(HttpSettings s, Handler& h, RequestMetrics& m)
      : settings(std::move(s)), handler(h), metrics(m) {
    // A setting of 0 threads still gives one worker, which the acceptor below needs.
    for (size_t i = 0; i < std::max<size_t>(settings.threads, 1); ++i) {
      workers.push_back(std::make_unique<Worker>(i));
      // The guard keeps run() from returning while a loop has nothing to do; Finish drops it.
      guards.push_back(asio::make_work_guard(workers.back()->io));
    }
    acceptor.emplace(workers.front()->io);
    acceptRetry.emplace(workers.front()->io);
  }

  void Accept();
  void Sweep(Worker& worker);
  void Closed();  // a connection ended

  HttpSettings settings;
  Handler& handler;
  RequestMetrics& metrics;
  // Filled in the constructor and not changed afterwards, so handlers may keep references to its
  // elements. It stands before the guards, acceptor and timers so that they, which refer to the
  // loops, are destroyed first.
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptRetry;
  size_t nextWorker = 0;
  // Connections from the moment they are accepted until Close, including those being refused and
  // those whose session is still queued on its worker.
  std::atomic<size_t> open{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
  std::function<void()> done;
  std::mutex doneMutex;
  std::optional<asio::steady_timer> graceTimer;

  // Ends the service once. The last Closed, the grace timer and Shutdown's check for no
  // connections can all get here, on different threads; the exchange lets the first through and
  // the others return.
  void Finish() {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(doneMutex);
      if (finished.exchange(true)) return;
      // Taken out under the lock but called after it is released, so the callback does not run
      // with doneMutex held.
      call.swap(done);
    }
    // Timers are not made for use from two threads, so each is cancelled on its own loop. A
    // pending sweep would otherwise keep its loop running.
    for (auto& worker : workers) {
      asio::post(worker->io, [&worker]() { worker->sweep.cancel(); });
    }
    asio::post(workers.front()->io, [this]() {
      if (graceTimer) graceTimer->cancel();
    });
    // From here a loop returns from run() as soon as its remaining handlers are done, which is
    // what Join waits for.
    guards.clear();
    if (call) call();
  }
};

namespace {

// One connection, driven by a chain of asynchronous operations whose handlers each hold a
// shared_ptr to it. Since Close can come between an operation's start and its handler, handlers
// look for kClosed before they go on.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl& server, Worker& worker, tcp::socket socket)
      : server_(server), worker_(worker), socket_(std::move(socket)) {}

  // refuse: the connection cap is reached; the peer is answered 503 at once.
  void Start(bool refuse) {
    boost::system::error_code error;
    auto peer = socket_.remote_endpoint(error);
    // A peer that has already gone has no readable address and counts as not local.
    loopback_ = !error && IsLoopback(peer.address());
    socket_.set_option(tcp::no_delay(true), error);
    // Listed and counted even when it is closed right below, because Close undoes both.
    self_ = worker_.sessions.insert(worker_.sessions.end(), this);
    server_.metrics.connections.fetch_add(1, std::memory_order_relaxed);
    if (server_.stopping) {
      Close();
      return;
    }
    if (refuse) return Refuse(503, "too many connections: try again later");
    WaitForRequest();
  }

  // The sweep: ends what overstayed, keeps silent streams alive.
  void Check(Clock::time_point now) {
    if (state_ == State::kClosed) return;
    // The header read calls back only when the whole header is in, so a slow sender is noticed
    // here by the bytes already in the buffer. Without this it would enjoy the longer or shorter
    // idle limit instead of the header's.
    if (state_ == State::kIdle && buffer_.size() > 0) {
      // A request has begun: its header has headerTimeout from now.
      state_ = State::kReading;
      deadline_ = now + server_.settings.headerTimeout;
    }
    if (now >= deadline_) {
      Close();
      return;
    }
    // Only when no write is under way: two writes at once on one socket could mix their bytes. A
    // wake-up that arrives meanwhile is not lost, as WriteTexts pulls again when it ends.
    if (state_ == State::kStreaming && !writing_ &&
        now - lastWrite_ >= server_.settings.streamKeepAlive) {
      texts_.clear();
      texts_.push_back(Stream::Whole(stream_->KeepAlive()));
      WriteTexts();
    }
  }

  // Shutdown: what waits for nothing ends now; a request under way gets its answer first.
  void Drain() {
    // A request being read or handled is left alone; its answer passes through Send, which sees
    // stopping and gives up keep-alive.
    if ((state_ == State::kIdle && buffer_.size() == 0) || state_ == State::kStreaming ||
        state_ == State::kLingering) {
      Close();
    }
  }

  // The one way a session ends; the state check makes later calls do nothing, so the counters go
  // down once. Closing the socket aborts pending operations, whose handlers then find kClosed.
  void Close() {
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    worker_.sessions.erase(self_);
    server_.metrics.connections.fetch_sub(1, std::memory_order_relaxed);
    if (stream_) server_.metrics.streams.fetch_sub(1, std::memory_order_relaxed);
    stream_.reset();
    // Comes last because it may finish the whole server, which must by then no longer count this
    // session.
    server_.Closed();
  }

 private:
  // kIdle: waiting for a request, nothing of it received yet; kReading: a request is
  // being received.
  enum class State { kIdle, kReading, kHandling, kWriting, kStreaming, kLingering, kClosed };

  // Reads the next request. An idle connection keeps at most a small buffer.
  void WaitForRequest() {
    // Bytes left over from the previous read mean that the client sent its next request without
    // waiting for the answer; that request gets the header's limit, not the idle one.
    const bool begun = buffer_.size() > 0;  // the next request is here already
    if (!begun && buffer_.capacity() > kIdleBuffer) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    state_ = begun ? State::kReading : State::kIdle;
    deadline_ =
        Clock::now() + (begun ? server_.settings.headerTimeout : server_.settings.idleTimeout);
    // A parser takes a single message, so each request gets a new one, and the limits must be set
    // again.
    parser_.emplace();
    LimitParser(*parser_, server_.settings.maxHeaderBytes, server_.settings.maxBodyBytes);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const boost::system::error_code& error,
                                                        size_t) { self->OnHeader(error); });
  }

  // A read failed: a request that breaks the rules is told why, a closed connection ends.
  void OnReadError(const boost::system::error_code& error) {
    if (state_ == State::kIdle && buffer_.size() == 0) return Close();  // the peer went
    if (error == http::error::header_limit) return Refuse(431, "the request header is too large");
    if (error == http::error::body_limit) return Refuse(413, "the request body is too large");
    // Compares categories to pick out errors of Beast's HTTP parser. The two exceptions mean that
    // the peer closed, before or within a message, so nobody is owed a 400; socket errors have
    // another category and also just close.
    if (error.category() == http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return Refuse(400, "the request is not valid HTTP/1.1: " + error.message());
    }
    Close();
  }

  void OnHeader(const boost::system::error_code& error) {
    if (state_ == State::kClosed) return;
    if (error) return OnReadError(error);
    // A header that came in whole between two sweeps is still kIdle here. If a sweep or
    // WaitForRequest already moved the state on, the earlier deadline stays and covers header and
    // body together.
    if (state_ == State::kIdle) {  // the body, if any, within headerTimeout
      state_ = State::kReading;
      deadline_ = Clock::now() + server_.settings.headerTimeout;
    }
    auto& request = parser_->get();
    if (parser_->is_done()) return OnRequest();
    // Such a client holds its body back until it is told to go on, so the interim answer must be
    // written before the body is read.
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      // Static because the write refers to the bytes after this function has returned.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(
          socket_, asio::buffer(kContinue),
          [self = shared_from_this()](const boost::system::error_code& error, size_t) {
            if (self->state_ == State::kClosed) return;
            if (error) return self->Close();
            self->ReadBody();
          });
      return;
    }
    ReadBody();
  }

  // Goes on with the same parser and buffer, so body bytes that arrived along with the header are
  // used first.
  void ReadBody() {
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                       if (self->state_ == State::kClosed) return;
                       if (error) return self->OnReadError(error);
                       self->OnRequest();
                     });
  }

  void OnRequest() {
    state_ = State::kHandling;
    deadline_ = kNoDeadline;  // the handler answers in its own time
    started_ = Clock::now();
    auto& message = parser_->get();
    Request request = RequestOf(message, loopback_);
    method_ = request.method;
    keepAlive_ = message.keep_alive();
    // The callback may come from another thread or before Handle returns; dispatch brings the
    // answer to this connection's loop, at once if already there. Holding self keeps the session,
    // and the parser's message that the request points into, until the answer comes.
    server_.handler.Handle(request, [self = shared_from_this()](Answer answer) {
      asio::dispatch(self->socket_.get_executor(), [self, answer = std::move(answer)]() mutable {
        self->Send(std::move(answer));
      });
    });
  }

  // A request refused before the handler saw it; the connection ends after the answer.
  void Refuse(unsigned status, const std::string& reason) {
    // Set here because OnRequest, which normally starts the clock, did not run; Count would
    // otherwise measure from a stale time.
    started_ = Clock::now();
    method_ = Method::kOther;
    keepAlive_ = false;
    Answer answer = server_.handler.Refusal(status, reason);
    answer.close = true;
    Send(std::move(answer));
  }

  // Turns an answer into a response and writes it. If the sweep or Shutdown closed the connection
  // while the handler worked, the answer is dropped.
  void Send(Answer answer) {
    if (state_ == State::kClosed) return;
    route_ = answer.route;
    status_ = answer.status;
    if (server_.stopping || answer.close) keepAlive_ = false;
    if (answer.stream) return StartStream(std::move(answer));
    response_ = {};
    response_.version(11);
    response_.result(answer.status);
    response_.set(http::field::server, server_.settings.serverName);
    response_.set(http::field::date, worker_.date);
    if (answer.status != 204 && answer.status != 304) {
      response_.set(http::field::content_type, answer.contentType);
    }
    if (!answer.etag.empty()) response_.set(http::field::etag, answer.etag);
    if (!answer.allow.empty()) response_.set(http::field::allow, answer.allow);
    if (answer.cacheControl != nullptr) {
      response_.set(http::field::cache_control, answer.cacheControl);
    }
    if (answer.extraName != nullptr) response_.set(answer.extraName, answer.extraValue);
    // The response holds only a span of the body, so the body moves into members that live until
    // OnWritten. A shared body wins over the answer's own.
    keep_ = std::move(answer.sharedBody);
    own_ = std::move(answer.body);
    const std::string& body = keep_ ? *keep_ : own_;
    if (answer.status != 204 && answer.status != 304) {
      response_.content_length(body.size());
      // HEAD announces the length without the bytes: for a body of 1200 bytes the field says 1200
      // and nothing follows the header.
      if (method_ != Method::kHead) {
        response_.body() = beast::span<const char>(body.data(), body.size());
      }
    }
    response_.keep_alive(keepAlive_);
    state_ = State::kWriting;
    deadline_ = Clock::now() + server_.settings.writeTimeout;
    http::async_write(socket_, response_,
                      [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                        self->OnWritten(error);
                      });
  }

  // Runs when an answer's write ends, failed or not; for a stream that is after its header, so the
  // time recorded leaves out the stream's life.
  void Count() {
    double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    server_.metrics.Record(worker_.index, route_, method_, status_, seconds);
  }

  void OnWritten(const boost::system::error_code& error) {
    if (state_ == State::kClosed) return;
    Count();
    // The body and the parsed request may go only now that the write no longer refers to them.
    keep_.reset();
    own_.clear();
    parser_.reset();
    if (error) return Close();
    if (!keepAlive_) return Linger();
    WaitForRequest();
  }

  // The answer is sent and the connection ends, but what the peer still sends (the rest
  // of a body that was refused) is read and dropped for a moment first: closing with it
  // unread would reset the connection, and the peer could lose the answer.
  void Linger() {
    state_ = State::kLingering;
    // Set once and not renewed by DropInput, so a peer that keeps sending cannot stretch the wait.
    deadline_ = Clock::now() + kLingerTime;
    boost::system::error_code ignored;
    // Closing only the sending side shows the peer the end of the answer while its own bytes can
    // still be read.
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    DropInput();
  }

  void DropInput() {
    socket_.async_read_some(
        asio::buffer(scratch_),
        [self = shared_from_this()](const boost::system::error_code& error, size_t) {
          if (self->state_ == State::kClosed) return;
          if (error) return self->Close();
          self->DropInput();
        });
  }

  void StartStream(Answer answer) {
    stream_ = std::move(answer.stream);
    server_.metrics.streams.fetch_add(1, std::memory_order_relaxed);
    // No length is given, so the stream's end is the closing of the connection. The header is
    // shared with the handler because the serializer refers to it until the write ends.
    auto header = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    header->set(http::field::server, server_.settings.serverName);
    header->set(http::field::date, worker_.date);
    header->set(http::field::content_type, answer.contentType);
    header->set(http::field::cache_control, "no-cache");
    // Proxies that buffer answers would hold the events back.
    header->set("X-Accel-Buffering", "no");
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*header);
    state_ = State::kStreaming;
    writing_ = true;
    deadline_ = Clock::now() + server_.settings.writeTimeout;
    http::async_write_header(socket_, *serializer,
                             [self = shared_from_this(), header, serializer](
                                 const boost::system::error_code& error, size_t) {
                               self->writing_ = false;
                               if (self->state_ == State::kClosed) return;
                               self->Count();
                               if (error) return self->Close();
                               self->lastWrite_ = Clock::now();
                               // One read and one write may be pending on a socket together, so
                               // the watch runs beside the pumping.
                               self->WatchPeer();
                               self->Pump();
                             });
  }

  // A stream's client sends nothing; a read that ends tells that it went away.
  void WatchPeer() {
    socket_.async_read_some(
        asio::buffer(scratch_),
        [self = shared_from_this()](const boost::system::error_code& error, size_t) {
          if (self->state_ == State::kClosed) return;
          if (error) return self->Close();
          self->WatchPeer();
        });
  }

  // Pulls what the stream has and writes it, and runs again after each write until there is
  // nothing to send. The check on writing_ makes an early or repeated wake-up harmless.
  void Pump() {
    if (state_ != State::kStreaming || writing_) return;
    texts_.clear();
    // Weak, so that a wake-up left with the stream's source does not keep a closed session alive.
    std::weak_ptr<Session> weak = weak_from_this();
    auto& io = worker_.io;
    Stream::Status status = stream_->Pull(texts_, [weak, &io]() {
      // The wake-up may be called on another thread, so it only posts to this worker's loop.
      asio::post(io, [weak]() {
        if (auto self = weak.lock()) self->Pump();
      });
    });
    switch (status) {
      case Stream::Status::kReady: WriteTexts(); return;
      // A waiting stream may stay silent for as long as it likes; keep-alive texts, whose writes
      // have a deadline, reveal a peer that stopped reading.
      case Stream::Status::kWait: deadline_ = kNoDeadline; return;
      case Stream::Status::kEnd: Close(); return;
    }
  }

  void WriteTexts() {
    // The buffers only point at the pieces in texts_, which is therefore refilled only while
    // writing_ is false.
    buffers_.clear();
    for (const auto& piece : texts_) buffers_.emplace_back(piece.data, piece.size);
    writing_ = true;
    deadline_ = Clock::now() + server_.settings.writeTimeout;
    asio::async_write(socket_, buffers_,
                      [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                        self->writing_ = false;
                        if (self->state_ == State::kClosed) return;
                        if (error) return self->Close();
                        self->lastWrite_ = Clock::now();
                        self->deadline_ = kNoDeadline;
                        self->Pump();
                      });
  }

  HttpServer::Impl& server_;
  Worker& worker_;
  tcp::socket socket_;
  std::list<Session*>::iterator self_;
  State state_ = State::kIdle;
  Clock::time_point deadline_ = kNoDeadline;
  bool loopback_ = false;

  // Outlives the single request, since a read may bring in the start of the next one.
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Method method_ = Method::kOther;
  bool keepAlive_ = true;
  Clock::time_point started_;
  size_t route_ = 0;
  unsigned status_ = 0;
  http::response<http::span_body<const char>> response_;
  std::shared_ptr<const std::string> keep_;  // the body being written, when shared
  std::string own_;                          // or its own

  std::shared_ptr<Stream> stream_;
  Stream::Texts texts_;
  std::vector<asio::const_buffer> buffers_;
  bool writing_ = false;
  Clock::time_point lastWrite_;
  char scratch_[1024];
};

}  // namespace

// Picks the worker before the connection comes, so the socket is made on that worker's loop: with
// three workers the order is 0, 1, 2, 0. The handler itself runs on the acceptor's loop and asks
// for the next connection when it is done.
void HttpServer::Impl::Accept() {
  Worker& target = *workers[nextWorker];
  nextWorker = (nextWorker + 1) % workers.size();
  acceptor->async_accept(
      target.io, [this, &target](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
        if (error) {
          // Out of descriptors, say: try again in a moment instead of at once, forever.
          acceptRetry->expires_after(kAcceptRetry);
          acceptRetry->async_wait([this](const boost::system::error_code& waited) {
            if (!waited && acceptor->is_open()) Accept();
          });
          return;
        }
        const size_t now = open.load();
        // With a cap of 1000, connections are served while fewer than 1000 are open, answered 503
        // from 1000 to 1063, and dropped from 1064 on.
        if (now >= settings.maxConnections + kRefusals) {
          boost::system::error_code ignored;  // far over the cap: not even an answer
          socket.close(ignored);
          metrics.refused.fetch_add(1, std::memory_order_relaxed);
        } else {
          // Over the cap a connection is only told so (503), in one of a few slots kept for
          // that, and ends like any answer that closes its connection.
          const bool refuse = now >= settings.maxConnections;
          if (refuse) metrics.refused.fetch_add(1, std::memory_order_relaxed);
          // Counted before the session exists, so that a shutdown does not take the server for
          // empty while the session waits in the target's queue.
          open.fetch_add(1);
          asio::post(target.io, [this, &target, refuse, socket = std::move(socket)]() mutable {
            std::make_shared<Session>(*this, target, std::move(socket))->Start(refuse);
          });
        }
        Accept();
      });
}

// Rearms itself after each pass, so passes of one worker do not overlap. The test of finished
// catches a timer that had already fired when Finish cancelled it.
void HttpServer::Impl::Sweep(Worker& worker) {
  worker.sweep.expires_after(kSweepInterval);
  worker.sweep.async_wait([this, &worker](const boost::system::error_code& error) {
    if (error || finished) return;
    worker.date = HttpDate();
    auto now = Clock::now();
    // Check may close the session, which takes it off the list.
    for (auto it = worker.sessions.begin(); it != worker.sessions.end();) {
      Session* session = *it++;
      session->Check(now);
    }
    Sweep(worker);
  });
}

void HttpServer::Impl::Closed() {
  // fetch_sub returns the count before the step, so 1 means that this was the last connection.
  // Outside a shutdown an empty server just goes on.
  if (open.fetch_sub(1) == 1 && stopping) Finish();
}

HttpServer::HttpServer(HttpSettings settings, Handler& handler, RequestMetrics& metrics)
    : impl_(std::make_unique<Impl>(std::move(settings), handler, metrics)) {}

HttpServer::~HttpServer() { Join(); }

// Each step runs only if the ones before it succeeded, so the error thrown is that of the first
// failure. The endpoint returned carries the real port when port 0 was asked for.
tcp::endpoint HttpServer::Listen(const tcp::endpoint& endpoint) {
  boost::system::error_code error;
  tcp::acceptor& acceptor = *impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::ostringstream where;
    where << endpoint;
    throw ToolError("cannot listen on " + where.str() + ": " + error.message());
  }
  return acceptor.local_endpoint();
}

void HttpServer::Start() {
  // Done before the threads run, so the acceptor is not yet shared with a loop.
  impl_->Accept();
  for (auto& worker : impl_->workers) {
    impl_->Sweep(*worker);
    Worker* w = worker.get();
    worker->thread = std::thread([w]() { w->io.run(); });
  }
}

void HttpServer::Shutdown(std::chrono::milliseconds grace, std::function<void()> done) {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.doneMutex);
    // Stored before stopping is set, because from then on a closing connection may call Finish and
    // take it.
    impl.done = std::move(done);
  }
  impl.stopping = true;
  // Runs on the loop that owns the acceptor. Closing it aborts the pending accept, whose handler
  // then stops the chain.
  asio::post(impl.workers.front()->io, [&impl, grace]() {
    boost::system::error_code ignored;
    impl.acceptor->close(ignored);
    impl.graceTimer.emplace(impl.workers.front()->io);
    impl.graceTimer->expires_after(grace);
    impl.graceTimer->async_wait([&impl](const boost::system::error_code& error) {
      if (error) return;
      for (auto& worker : impl.workers) {
        asio::post(worker->io, [&worker]() {
          for (auto it = worker->sessions.begin(); it != worker->sessions.end();) (*it++)->Close();
        });
      }
      // Does not wait for the closes posted above; when they reach Closed, Finish has already run
      // and returns at once.
      impl.Finish();
    });
    // With no connection open, no Closed would come to finish the shutdown.
    if (impl.open.load() == 0) impl.Finish();
  });
  for (auto& worker : impl.workers) {
    asio::post(worker->io, [&worker]() {
      for (auto it = worker->sessions.begin(); it != worker->sessions.end();) (*it++)->Drain();
    });
  }
}

// Returns only after Finish has let the loops end, so a started server needs Shutdown first. It
// must not be called from a worker, as the done callback may be, since a thread cannot join
// itself.
void HttpServer::Join() {
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

}  // namespace serverlist::service

namespace serverlist::service {

// A field the message lacks gives an empty view, so absent and empty look alike to the handler.
// The message must outlive the views.
Request RequestOf(const RequestMessage& message, bool fromLoopback) {
  auto view = [](boost::beast::string_view value) {
    return std::string_view(value.data(), value.size());
  };
  Request request;
  switch (message.method()) {
    case http::verb::get: request.method = Method::kGet; break;
    case http::verb::head: request.method = Method::kHead; break;
    case http::verb::put: request.method = Method::kPut; break;
    case http::verb::post: request.method = Method::kPost; break;
    case http::verb::delete_: request.method = Method::kDelete; break;
    case http::verb::options: request.method = Method::kOptions; break;
    default: request.method = Method::kOther; break;
  }
  request.target = view(message.target());
  request.body = message.body();
  request.authorization = view(message[http::field::authorization]);
  request.contentType = view(message[http::field::content_type]);
  request.ifNoneMatch = view(message[http::field::if_none_match]);
  request.lastEventId = view(message["Last-Event-ID"]);
  request.origin = view(message[http::field::origin]);
  request.host = view(message[http::field::host]);
  request.fromLoopback = fromLoopback;
  return request;
}

void LimitParser(RequestParser& parser, size_t maxHeaderBytes, size_t maxBodyBytes) {
  // Beast keeps this limit in 32 bits, so maxHeaderBytes must stay below 4 GiB: 4294967296 would
  // turn into 0.
  parser.header_limit(static_cast<uint32_t>(maxHeaderBytes));
  parser.body_limit(maxBodyBytes);
}

}  // namespace serverlist::service
