// HttpTypes.h: what the HTTP layer (HttpServer) and the API meet on. The HTTP layer reads
// requests and writes answers; it knows nothing of the catalogue. The API (Api) sees a
// request as the few parts it reads and hands back an Answer, at once or later.

#ifndef SERVERLIST_SERVICE_HTTPTYPES_H
#define SERVERLIST_SERVICE_HTTPTYPES_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace serverlist::service {

enum class Method { kGet, kHead, kPut, kPost, kDelete, kOptions, kOther };

// One request. The views stay valid until the reply is given.
struct Request {
  Method method = Method::kOther;
  std::string_view target;  // the path and the query, as sent
  std::string_view body;
  // The header fields the API reads; empty when absent.
  std::string_view authorization;
  std::string_view contentType;
  std::string_view ifNoneMatch;
  std::string_view lastEventId;
  std::string_view origin;
  std::string_view host;
  bool fromLoopback = false;  // the peer's address is a loopback address
};

// A body that grows while the connection stays open: an event stream. The HTTP layer
// writes the answer's header, then what Pull hands it, until Pull says the stream ended
// or the connection closes.
class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes to write, kept alive by keep: a whole text, or a run of texts that lie one
  // after another in memory that many streams share.
  struct Piece {
    std::shared_ptr<const void> keep;
    const char* data = nullptr;
    size_t size = 0;
  };
  using Texts = std::vector<Piece>;
  static Piece Whole(const std::shared_ptr<const std::string>& text) {
    return {text, text->data(), text->size()};
  }
  enum class Status {
    kReady,  // out holds texts to write
    kWait,   // nothing yet: resume will be called once, from any thread, when there may be
    kEnd,    // the stream is over
  };
  // Called on the connection's thread, never while a write of the stream is under way.
  // Texts stay alive while out holds them.
  virtual Status Pull(Texts& out, std::function<void()> resume) = 0;
  // A text to write when the stream has been silent for a while, so that proxies and
  // clients see that the connection lives.
  virtual std::shared_ptr<const std::string> KeepAlive() = 0;
};

struct Answer {
  unsigned status = 200;
  const char* contentType = "application/json";
  // The body: a shared one (an answer built once and served many times) or its own.
  std::shared_ptr<const std::string> sharedBody;
  std::string body;
  std::string etag;   // sent as ETag when not empty
  std::string allow;  // sent as Allow when not empty (405, OPTIONS)
  const char* cacheControl = "no-cache";
  // One more header field, when extraName is not null (WWW-Authenticate, a page's
  // Content-Security-Policy).
  const char* extraName = nullptr;
  std::string extraValue;
  std::shared_ptr<Stream> stream;  // set: the body is this stream
  bool close = false;              // end the connection after this answer
  size_t route = 0;                // the route it answers, for the request metrics

  const std::string& Body() const { return sharedBody ? *sharedBody : body; }
};

// How the API gives its answer: exactly once, from any thread.
using Reply = std::function<void(Answer)>;

// The API as the HTTP layer sees it.
class Handler {
 public:
  virtual ~Handler() = default;
  // Answers one request, by calling reply now or later. The request's views are valid
  // only during this call: what an answer given later needs must be copied.
  virtual void Handle(const Request& request, Reply reply) = 0;
  // The answer to a request that the HTTP layer refuses before it can be handled (a
  // header too large, a body too large, no valid HTTP, the connection cap reached).
  virtual Answer Refusal(unsigned status, const std::string& reason) = 0;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_HTTPTYPES_H
