/*
 * Turns each HTTP request into an answer handed to its Reply. Handle matches the path to a route
 * and settles unknown paths, wrong methods and refused writes on the calling thread; work on the
 * live center's data is posted to the owner's io_context through OnOwner, which takes the Reply
 * along. List reads try the published table and the thread's cache first, and a miss makes the
 * owner render the body and keep it in its slot. Writes are parsed, submitted to the store on the
 * owner and answered from the outcome. An event stream is answered with an EventFeed, which is
 * then pulled for text.
 */
#include "service/Api.h"

#include <boost/asio/post.hpp>

#include <cctype>
#include <mutex>

#include "host/Catalogue.h"
#include "service/EmbeddedFiles.h"
#include "service/Registration.h"
#include "service/Views.h"

namespace serverlist::service {

namespace {

using Json = nlohmann::ordered_json;

// The routes, in the order of their metric labels.
enum Route : size_t {
  // These values index kRouteLabels and travel in Answer::route, so a new route needs its label at
  // the same position, and kRouteCount has to stay last because it sizes that array. Zero is the
  // value a Match starts with.
  kNoRoute,
  kFile,
  kHealth,
  kReady,
  kMetrics,
  kStatus,
  kCatalogue,
  kRegions,
  kRegion,
  kKindServers,
  kServers,
  kServer,
  kServerOnline,
  kReload,
  kEventStream,
  kRouteCount
};

// Patterns stand in for real ids, so the set of labels stays fixed whichever servers are asked
// for. A label too few would compile and leave a null pointer at the end, from which RouteLabels
// cannot build a string.
constexpr const char* kRouteLabels[kRouteCount] = {"other",
                                                   "/{file}",
                                                   "/healthz",
                                                   "/readyz",
                                                   "/metrics",
                                                   "/v1/status",
                                                   "/v1/catalogue",
                                                   "/v1/regions",
                                                   "/v1/regions/{id}",
                                                   "/v1/kinds/{id}/servers",
                                                   "/v1/servers",
                                                   "/v1/servers/{kind}/{server}",
                                                   "/v1/servers/{kind}/{server}/online",
                                                   "/v1/reload",
                                                   "/v1/events"};

// The methods each route takes, as its Allow field says them.
const char* AllowedMethods(size_t route) {
  // Has to agree with Allows, which makes the decision: a route changed in one and not in the
  // other would announce methods it refuses. The default covers the routes that are only read.
  switch (route) {
    case kServer: return "GET, HEAD, PUT, DELETE";
    case kServerOnline: return "PUT";
    case kReload: return "POST";
    case kEventStream: return "GET";
    default: return "GET, HEAD";
  }
}

// OPTIONS is in none of the lists, because Handle answers it before asking here.
bool Allows(size_t route, Method method) {
  switch (route) {
    case kServer:
      return method == Method::kGet || method == Method::kHead || method == Method::kPut ||
             method == Method::kDelete;
    case kServerOnline: return method == Method::kPut;
    case kReload: return method == Method::kPost;
    case kEventStream: return method == Method::kGet;
    default: return method == Method::kGet || method == Method::kHead;
  }
}

// Splits the work in Handle: these methods have to pass MayWrite and then go to Write; the others
// go on to the switch over the read routes.
bool Writes(Method method) {
  return method == Method::kPut || method == Method::kPost || method == Method::kDelete;
}

Answer JsonAnswer(unsigned status, const Json& document, size_t route) {
  Answer answer;
  answer.status = status;
  answer.body = JsonText(document);
  answer.route = route;
  return answer;
}

// The "field" member appears only when the fault lies in one field of the input, so a client can
// tell such a refusal from a general one.
Answer Error(unsigned status, const std::string& message, size_t route,
             const std::string& field = std::string()) {
  Json document = {{"format", kJsonFormat}, {"error", message}};
  if (!field.empty()) document["field"] = field;
  return JsonAnswer(status, document, route);
}

Answer FieldRefusal(const FieldError& error, size_t route) {
  return Error(400, error.field + " " + error.message, route, error.field);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because std::tolower is undefined for the negative values
  // that a plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Returns a view into the same characters, so the result lives no longer than the text it was
// given.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// If-None-Match holds the tag (or "*"); weak tags compare by their opaque part.
bool TagMatches(std::string_view ifNoneMatch, const std::string& tag) {
  // Each turn takes the text up to the next comma. For W/"a.3", "a.4" against the tag "a.4" the
  // first turn compares "a.3" after dropping W/, the second finds the match. An empty header
  // matches nothing.
  while (!ifNoneMatch.empty()) {
    size_t comma = ifNoneMatch.find(',');
    std::string_view one = Trim(ifNoneMatch.substr(0, comma));
    if (one.substr(0, 2) == "W/") one.remove_prefix(2);
    if (one == "*" || one == tag) return true;
    if (comma == std::string_view::npos) break;
    ifNoneMatch.remove_prefix(comma + 1);
  }
  return false;
}

// Compares a presented token with the service's in time that depends on the presented
// length only, never on where the two first differ.
bool SameToken(std::string_view given, const std::string& expected) {
  // A length that differs is noted here instead of returning early. It is also what rejects
  // "abcabc" against "abc", where every byte compared below would agree. volatile keeps the
  // compiler from ending the loop at the first difference.
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    // The remainder keeps the index within expected when the presented token is longer. It
    // requires that expected is not empty.
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

bool IsJson(std::string_view contentType) {
  // Parameters after the semicolon do not count: "Application/JSON; charset=utf-8" passes. Without
  // a semicolon find gives npos and substr takes the whole text.
  std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
  return type == "application/json";
}

std::string ServerLabel(uint16_t kindId, uint16_t serverId) {
  return "server " + std::to_string(serverId) + " of kind " + std::to_string(kindId);
}

// The parts of a path that a route's pattern leaves open.
struct Parts {
  // Both are views into the request's target and hold nothing of their own. They have to be parsed
  // into numbers before a job is posted, as the request need not live until the job runs.
  std::string_view first, second;
};

size_t MatchPath(std::string_view path, Parts& parts) {
  // Cuts one "/segment" off the front of path: "/v1/servers/3/12/online" yields "v1", "servers",
  // "3", "12" and "online" in turn, after which path is empty. Without a leading slash it returns
  // an empty view and leaves path as it is.
  auto take = [&path]() {
    if (path.empty() || path.front() != '/') return std::string_view();
    path.remove_prefix(1);
    size_t end = path.find('/');
    std::string_view segment = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    return segment;
  };
  // The whole-path comparisons come before the first take(), which shortens path.
  if (FindEmbeddedFile(path) != nullptr) return kFile;
  if (path == "/healthz") return kHealth;
  if (path == "/readyz") return kReady;
  if (path == "/metrics") return kMetrics;
  if (take() != "v1") return kNoRoute;
  std::string_view collection = take();
  // True when nothing follows the collection's name. "/v1/status/" still has a slash left and so
  // matches no route, while "/v1/regions/" goes on as one region with an empty id, which is left
  // for ParseIdentity to judge.
  const bool last = path.empty();
  if (collection == "status" && last) return kStatus;
  if (collection == "catalogue" && last) return kCatalogue;
  if (collection == "reload" && last) return kReload;
  if (collection == "events" && last) return kEventStream;
  if (collection == "regions") {
    if (last) return kRegions;
    parts.first = take();
    return path.empty() ? kRegion : kNoRoute;
  }
  if (collection == "kinds") {
    parts.first = take();
    // The && fixes the order: path is tested only after take() has removed the "servers" segment.
    return take() == "servers" && path.empty() ? kKindServers : kNoRoute;
  }
  if (collection == "servers") {
    if (last) return kServers;
    parts.first = take();
    // A kind without a server, as in "/v1/servers/3", is no route; the servers of one kind are
    // listed under /v1/kinds.
    if (path.empty()) return kNoRoute;
    parts.second = take();
    if (path.empty()) return kServer;
    return take() == "online" && path.empty() ? kServerOnline : kNoRoute;
  }
  return kNoRoute;
}

// One network thread's copies of the bodies it served (see AnswerCache.h).
struct ThreadCaches {
  // Keyed by the published table's address, so that two Api objects in one process do not mix
  // their bodies. Being thread_local, the map needs no lock.
  std::map<const PublishedTable*, ThreadCache> caches;
};
thread_local ThreadCaches threadCaches;

// An event stream: the greeting, then a snapshot or the events after the client's last
// one, then every event as it comes.
class EventFeed final : public Stream, public std::enable_shared_from_this<EventFeed> {
 public:
  EventFeed(boost::asio::io_context& owner, LiveCenter& live, EventLog& events,
            std::optional<uint64_t> after)
      : owner_(owner), live_(live), events_(events), cursor_(after.value_or(0)) {
    // Without a last event number there is no place to go on from, so the stream starts with a
    // snapshot, which also replaces the 0 in cursor_ before the log is read.
    needSnapshot_ = !after.has_value();
  }

  // Writes in a fixed order: greeting, snapshot if one has arrived, then events after cursor_.
  // kReady means that out holds something; kWait means that a resume call will follow once there
  // is more.
  Status Pull(Texts& out, std::function<void()> resume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!greeted_) {
      // In an event stream "retry" sets how long the client waits before it reconnects, here 1000
      // milliseconds.
      static const auto greeting = std::make_shared<const std::string>("retry: 1000\n\n");
      out.push_back(Whole(greeting));
      greeted_ = true;
    }
    if (snapshot_) {
      out.push_back(Whole(snapshot_));
      snapshot_.reset();
      // Reading goes on right behind the snapshot: one built at event 41 makes the next read ask
      // for what comes after 41, so no change is sent twice or left out.
      cursor_ = snapshotNumber_;
      return Status::kReady;
    }
    // Two turns are enough: when the first learns from the log that the events after cursor_ are
    // gone, the second asks for a snapshot instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (snapshotPending_) break;
      if (needSnapshot_) {
        RequestSnapshot();
        break;
      }
      // One wake-up waits in the log at a time, however often the stream comes back
      // empty-handed (a keep-alive comment, say).
      std::function<void()> wake;
      // No wake-up is registered while out already holds text such as the greeting: this call
      // returns kReady then, and the next one, with an empty out, registers it.
      if (out.empty() && !waiting_) {
        // The weak pointer keeps the event log from holding a closed stream alive. The lock ends
        // before resume() runs, because resuming may lead back into Pull, which takes the same
        // mutex.
        wake = [weak = weak_from_this(), resume]() {
          if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->waiting_ = false;
          }
          resume();
        };
      }
      switch (events_.After(cursor_, out, kBatchBytes, wake)) {
        case EventLog::Read::kSome: return Status::kReady;
        case EventLog::Read::kNone:
          // Pull still holds mutex_ here, so a wake-up that fires on another thread can clear the
          // flag only after it was set. When wake is empty, an earlier one is still waiting and
          // will resume the stream.
          if (wake) waiting_ = true;
          return out.empty() ? Status::kWait : Status::kReady;
        // This break leaves the switch, not the loop, so the next turn sees needSnapshot_.
        case EventLog::Read::kGone: needSnapshot_ = true; break;
      }
    }
    if (!out.empty()) return Status::kReady;
    // Stored under the lock that the snapshot job takes as well. Either the job finds resume_ and
    // calls it, or it finished earlier and Pull saw snapshot_ above; the arrival cannot slip
    // between the two.
    resume_ = std::move(resume);
    return Status::kWait;
  }

  std::shared_ptr<const std::string> KeepAlive() override {
    // A line that starts with a colon is a comment in an event stream: it keeps the connection
    // busy and the client's event handlers do not see it.
    static const auto comment = std::make_shared<const std::string>(": keep-alive\n\n");
    return comment;
  }

 private:
  static constexpr size_t kBatchBytes = 64 * 1024;

  // The owner builds the snapshot at its last event, so the events after it follow it.
  void RequestSnapshot() {
    // Called by Pull with mutex_ held. The flags change before the job is posted, so a further
    // Pull waits for this snapshot instead of asking for another.
    needSnapshot_ = false;
    snapshotPending_ = true;
    boost::asio::post(owner_, [weak = weak_from_this(), &live = live_, &events = events_]() {
      // The stream may have closed while the job was queued; then nothing is built. live and
      // events are captured by reference and have to outlive the queued jobs.
      auto self = weak.lock();
      if (!self) return;
      uint64_t number = events.LastNumber();
      std::string text;
      try {
        text = events.Text(number, "snapshot", JsonText(SnapshotJson(live)));
      } catch (const std::exception& e) {
        // The failure takes the snapshot's place, so the client hears of it and the stream goes on
        // after the same number instead of waiting for good.
        text = events.Text(number, "failure", JsonText(Json{{"error", e.what()}}));
      }
      std::function<void()> resume;
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->snapshot_ = std::make_shared<const std::string>(std::move(text));
        self->snapshotNumber_ = number;
        self->snapshotPending_ = false;
        // The swap empties resume_, so one stored callback runs once. It is called outside the
        // lock, since it may lead back into Pull.
        resume.swap(self->resume_);
      }
      if (resume) resume();
    });
  }

  // References only: the io_context, the center and the log have to outlive every open stream.
  boost::asio::io_context& owner_;
  LiveCenter& live_;
  EventLog& events_;
  std::mutex mutex_;  // guards what follows; the snapshot arrives from the owner thread
  uint64_t cursor_;   // the last event number written
  bool greeted_ = false;
  bool waiting_ = false;  // a wake-up waits in the event log
  bool needSnapshot_ = false;
  bool snapshotPending_ = false;
  // Null except between the snapshot's arrival and the Pull that writes it.
  std::shared_ptr<const std::string> snapshot_;
  uint64_t snapshotNumber_ = 0;
  std::function<void()> resume_;  // waiting for the snapshot
};

}  // namespace

struct Api::Match {
  size_t route = kNoRoute;
  Parts parts;
};

// Without a token MayWrite falls back to taking writes from loopback only.
Api::Api(boost::asio::io_context& owner, LiveCenter& live, PublishedTable& published,
         EventLog& events, RequestMetrics& metrics, std::optional<std::string> token)
    : owner_(owner),
      live_(live),
      published_(published),
      events_(events),
      metrics_(metrics),
      token_(std::move(token)) {}

// In the order of Route, so that the route number in an Answer is the index of its label.
std::vector<std::string> Api::RouteLabels() {
  return std::vector<std::string>(std::begin(kRouteLabels), std::end(kRouteLabels));
}

// Moves reply into the posted job, so the caller's reply is spent afterwards and every caller
// returns at once. post() queues the job and does not run it inside this call.
template <class Job>
void Api::OnOwner(Reply& reply, size_t route, Job job) {
  boost::asio::post(owner_, [job = std::move(job), reply = std::move(reply), route]() mutable {
    try {
      // A job should reply as its last step: an exception turns into a 500 here, and one thrown
      // after the reply would send a second answer.
      job(reply);
    } catch (const std::exception& e) {
      reply(Error(500, std::string("the service failed: ") + e.what(), route));
    }
  });
}

void Api::Handle(const Request& request, Reply reply) {
  // The query is cut off before matching and plays no part in the answer: "/v1/servers?x=1" is
  // served as "/v1/servers".
  std::string_view path = request.target.substr(0, request.target.find('?'));
  Match match;
  match.route = MatchPath(path, match.parts);
  const size_t route = match.route;
  if (route == kNoRoute) {
    reply(Error(404,
                "nothing is served at " + std::string(path) +
                    " (the API is under /v1/, described at /v1/openapi.json)",
                route));
    return;
  }
  // Comes before Allows, which would refuse the method, and before the token test, so asking what
  // a route takes needs no token.
  if (request.method == Method::kOptions) {
    Answer answer;
    answer.status = 204;
    answer.allow = AllowedMethods(route);
    answer.route = route;
    reply(std::move(answer));
    return;
  }
  if (!Allows(route, request.method)) {
    Answer answer =
        Error(405, std::string(kRouteLabels[route]) + " takes " + AllowedMethods(route), route);
    answer.allow = AllowedMethods(route);
    reply(std::move(answer));
    return;
  }
  if (Writes(request.method)) {
    Answer refusal;
    if (!MayWrite(request, refusal)) {
      // MayWrite does not know the route and marks its refusals kNoRoute; without this line they
      // would count under the label "other".
      refusal.route = route;
      reply(std::move(refusal));
      return;
    }
    Write(request, match, reply);
    return;
  }
  switch (route) {
    case kFile: {
      const EmbeddedFile* file = FindEmbeddedFile(path);
      // Shared by all network threads, hence the lock. Each file is copied into a string on its
      // first request, and later answers share that string.
      static std::mutex mutex;
      static std::map<const EmbeddedFile*, std::shared_ptr<const std::string>> bodies;
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex);
        auto& body = bodies[file];
        if (!body) {
          body = std::make_shared<const std::string>(reinterpret_cast<const char*>(file->data),
                                                     file->size);
        }
        answer.sharedBody = body;
      }
      answer.contentType = file->contentType;
      // The tag is made from the bytes, so it stays the same for as long as the content does,
      // whatever happens to the catalogue.
      answer.etag = "\"file-" + std::to_string(std::hash<std::string>()(*answer.sharedBody)) + "\"";
      answer.route = route;
      if (TagMatches(request.ifNoneMatch, answer.etag)) {
        answer.status = 304;
        answer.sharedBody.reset();
      }
      answer.extraName = "Content-Security-Policy";
      answer.extraValue =
          "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'";
      reply(std::move(answer));
      return;
    }
    // Answered on the calling thread without the owner, so it still replies while the owner is
    // busy with a load.
    case kHealth: reply(JsonAnswer(200, {{"format", kJsonFormat}, {"alive", true}}, route)); return;
    case kReady: {
      std::string reason;
      // Tested first, so that a service which is stopping reports 503 even though its store is
      // still ready.
      if (draining_) {
        reply(Error(503, "the service is stopping", route));
      } else if (!live_.Store().Ready(reason)) {
        reply(Error(503, reason, route));
      } else {
        reply(JsonAnswer(200, {{"format", kJsonFormat}, {"ready", true}}, route));
      }
      return;
    }
    case kMetrics:
      OnOwner(reply, route, [this, route](Reply& reply) {
        Answer answer;
        answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
        // The three writers append to one body in turn. They run on the owner because the first
        // two read the live center and its store.
        WriteMetrics(live_, answer.body);
        live_.Store().WriteMetrics(answer.body);
        metrics_.Write(answer.body);
        answer.route = route;
        reply(std::move(answer));
      });
      return;
    case kStatus:
      OnOwner(reply, route,
              [this, route](Reply& reply) { reply(JsonAnswer(200, StatusJson(live_), route)); });
      return;
    case kServer: {
      // The ids are parsed before posting, because the views in match.parts may be gone when the
      // job runs; only the numbers are captured.
      FieldError error;
      uint16_t kindId = 0, serverId = 0;
      if (!ParseIdentity(match.parts.first, "kind", kindId, error) ||
          !ParseIdentity(match.parts.second, "server", serverId, error)) {
        reply(FieldRefusal(error, route));
        return;
      }
      OnOwner(reply, route, [this, route, kindId, serverId](Reply& reply) {
        Json detail = ServerDetailJson(live_, kindId, serverId);
        reply(detail.is_null()
                  ? Error(404, ServerLabel(kindId, serverId) + " is not registered", route)
                  : JsonAnswer(200, detail, route));
      });
      return;
    }
    case kEventStream: Events(request, reply); return;
    // Only the five list routes get here: reload and online take no reading method, and an
    // unmatched path was answered at the top.
    default: Cached(request, match, reply); return;
  }
}

Answer Api::Refusal(unsigned status, const std::string& reason) {
  // For refusals that belong to no route; they are counted under the label "other".
  return Error(status, reason, kNoRoute);
}

bool Api::MayWrite(const Request& request, Answer& refusal) const {
  // Once a token is set, clients on loopback have to present it as well.
  if (token_) {
    std::string_view given = Trim(request.authorization);
    // "bearer " has seven characters, and the scheme is compared without regard to case. A field
    // with the scheme alone is trimmed to six and fails here, so the substr(7) below runs only on
    // a longer text.
    const bool bearer = given.size() > 7 && Lower(given.substr(0, 7)) == "bearer ";
    if (!bearer || !SameToken(Trim(given.substr(7)), *token_)) {
      refusal = Error(401,
                      bearer ? "the bearer token is not the service's"
                             : "a write needs Authorization: Bearer with the service's token",
                      kNoRoute);
      refusal.extraName = "WWW-Authenticate";
      refusal.extraValue = "Bearer realm=\"serverlist\"";
      return false;
    }
  } else if (!request.fromLoopback) {
    refusal = Error(403,
                    "this service has no token, so it takes writes from loopback only "
                    "(start it with a token in the variable --token-env names)",
                    kNoRoute);
    return false;
  }
  if (!request.origin.empty()) {
    std::string origin = Lower(request.origin);
    std::string host = Lower(request.host);
    if (origin != "http://" + host && origin != "https://" + host) {
      refusal = Error(403,
                      "a write sent by a page of another origin (" + std::string(request.origin) +
                          ") is refused",
                      kNoRoute);
      return false;
    }
  }
  return true;
}

void Api::Write(const Request& request, const Match& match, Reply& reply) {
  const size_t route = match.route;
  // Handled first because its path holds no ids to parse. An empty string from Reload means
  // success, and the status in the answer is taken afterwards in the same job, so it describes the
  // new catalogue.
  if (route == kReload) {
    OnOwner(reply, route, [this, route](Reply& reply) {
      std::string failure = live_.Reload();
      if (failure.empty()) {
        reply(JsonAnswer(
            200, {{"format", kJsonFormat}, {"result", "reloaded"}, {"status", StatusJson(live_)}},
            route));
      } else {
        Answer answer =
            Error(503, "the reload failed and the catalogue loaded before still serves: " + failure,
                  route);
        reply(std::move(answer));
      }
    });
    return;
  }
  FieldError error;
  Change change;
  if (!ParseIdentity(match.parts.first, "kind", change.kindId, error) ||
      !ParseIdentity(match.parts.second, "server", change.serverId, error)) {
    reply(FieldRefusal(error, route));
    return;
  }
  // A removal is complete with the two ids, so neither a content type nor a body is asked for.
  // Allows lets DELETE through on the server route only, so it cannot reach the online count.
  if (request.method == Method::kDelete) {
    change.type = Change::Type::kRemove;
  } else {
    if (!IsJson(request.contentType)) {
      reply(Error(415, "the body must be JSON (Content-Type: application/json)", route));
      return;
    }
    bool parsed = route == kServerOnline ? ParseOnlineCount(request.body, change.onlineCount, error)
                                         : ParseRegistration(request.body, change.kindId,
                                                             change.serverId, change.record, error);
    if (!parsed) {
      reply(FieldRefusal(error, route));
      return;
    }
    change.type = route == kServerOnline ? Change::Type::kOnline : Change::Type::kRegister;
  }
  OnOwner(reply, route, [this, route, change](Reply& reply) {
    // The outcome comes through a callback that may outlast this job, so change, route and reply
    // are captured by value.
    live_.Store().Submit(change, [this, route, change, reply](const Outcome& outcome) {
      using Result = Outcome::Result;
      const std::string label = ServerLabel(change.kindId, change.serverId);
      switch (outcome.result) {
        case Result::kNotListed: reply(Error(404, label + " is not registered", route)); return;
        case Result::kStale:
          reply(Error(409, "a later change of " + label + " was applied first", route));
          return;
        case Result::kRefused: reply(Error(503, outcome.reason, route)); return;
        case Result::kRemoved: {
          // Looked up after the removal, so the count no longer includes the server. If the kind
          // cannot be found, the field is null.
          const tagGameKindItem* kind = live_.Center().SearchGameKind(change.kindId);
          reply(JsonAnswer(
              200,
              {{"format", kJsonFormat},
               {"result", "removed"},
               {"kindId", change.kindId},
               {"serverId", change.serverId},
               {"kindOnlineCount", kind != nullptr ? Json(kind->GameKind.OnlineCount) : Json()}},
              route));
          return;
        }
        default: break;
      }
      if (outcome.result == Result::kUpdated) {  // the heartbeat: a small answer
        Answer http;
        http.route = route;
        // The lease was renewed by this very change.
        http.body = "{\"format\":" + std::to_string(kJsonFormat) + ",\"result\":\"updated\"," +
                    OnlineFields(live_, change.kindId, change.serverId) +
                    ",\"leaseSeconds\":" + std::to_string(live_.LeaseTime().count()) + "}";
        reply(std::move(http));
        return;
      }
      // Indexed by the numeric value of Result, so the names have to follow the order of that
      // enum. The results without a name here were answered above.
      static const char* const kResults[] = {"registered", "refreshed", "replaced", "updated"};
      Json detail = ServerDetailJson(live_, change.kindId, change.serverId);
      Json answer = {{"format", kJsonFormat},
                     {"result", kResults[static_cast<size_t>(outcome.result)]}};
      for (auto& [name, value] : detail.items()) {
        // The detail document carries its own "format", which the answer already has; the other
        // members are copied beside "result" rather than nested.
        if (name != "format") answer[name] = value;
      }
      // 201 and Location are for a server that was not listed before; refreshing or replacing one
      // gives 200.
      Answer http = JsonAnswer(outcome.result == Result::kRegistered ? 201 : 200, answer, route);
      if (outcome.result == Result::kRegistered) {
        http.extraName = "Location";
        http.extraValue =
            "/v1/servers/" + std::to_string(change.kindId) + "/" + std::to_string(change.serverId);
      }
      reply(std::move(http));
    });
  });
}

namespace {

// The slot of a list answer in a table; null when the catalogue has no such region or
// kind.
AnswerSlot* SlotOf(AnswerTable& table, size_t route, uint16_t id) {
  // The three whole lists ignore id. The pointer belongs to the table and is valid only while
  // somebody holds that table.
  switch (route) {
    case kCatalogue: return &table.catalogue;
    case kRegions: return &table.regions;
    case kServers: return &table.servers;
    default: {
      auto& slots = route == kRegion ? table.region : table.kind;
      auto found = slots.find(id);
      return found != slots.end() ? found->second.get() : nullptr;
    }
  }
}

Answer NotInCatalogue(size_t route, uint16_t id) {
  return Error(
      404,
      (route == kRegion ? "no region " : "no kind ") + std::to_string(id) + " is in the catalogue",
      route);
}

}  // namespace

void Api::Cached(const Request& request, const Match& match, Reply& reply) {
  const size_t route = match.route;
  ThreadCache& cache = threadCaches.caches[&published_];
  // A copy, not a reference: it keeps this table and its slots alive even if the thread's cache
  // moves on to a newer one.
  std::shared_ptr<AnswerTable> table = cache.Table(published_);
  if (!table) {
    reply(Error(503, "no catalogue is loaded yet", route));
    return;
  }
  uint16_t id = 0;
  FieldError error;
  if ((route == kRegion || route == kKindServers) &&
      !ParseIdentity(match.parts.first, route == kRegion ? "region" : "kind", id, error)) {
    reply(FieldRefusal(error, route));
    return;
  }
  AnswerSlot* slot = SlotOf(*table, route, id);
  if (slot == nullptr) {
    reply(NotInCatalogue(route, id));
    return;
  }
  // Read once and used for both the tag and the body, so the two agree even when the owner raises
  // the version in between.
  const uint64_t version = slot->Version();
  const std::string tag = table->Tag(version);
  Answer answer;
  answer.route = route;
  // With the prefix "7-2." and version 5 the tag is "7-2.5" in quotes; a client that sends it back
  // gets 304 without a body being looked up or built.
  if (TagMatches(request.ifNoneMatch, tag)) {
    answer.status = 304;
    answer.etag = tag;
    reply(std::move(answer));
    return;
  }
  if (std::shared_ptr<const Rendered> body = cache.Body(*slot, version)) {
    answer.sharedBody = body->body;
    answer.etag = body->etag;
    reply(std::move(answer));
    return;
  }
  // Built on the owner, which raises versions: what it builds is of the version it reads.
  OnOwner(reply, route, [this, route, id, table, slot](Reply& reply) mutable {
    if (published_.Get() != table) {  // reloaded meanwhile: the list as it is now
      table = published_.Get();
      // The slot has to be found anew in the new table, and the region or kind may no longer be
      // there.
      slot = SlotOf(*table, route, id);
      if (slot == nullptr) {
        reply(NotInCatalogue(route, id));
        return;
      }
    }
    Json document;
    switch (route) {
      case kCatalogue:
        document = CatalogueJson(TakeCatalogue(live_.Center()), live_.Source().SourceJson());
        break;
      case kRegions: document = RegionsJson(live_); break;
      case kServers: document = ServersJson(live_); break;
      // The slot's existence stands for the region's; should at() throw all the same, OnOwner
      // turns that into a 500.
      case kRegion: document = RegionJson(live_, live_.Regions().at(id)); break;
      default: {
        const tagGameKindItem* kind = live_.Center().SearchGameKind(id);
        if (kind == nullptr) {
          reply(NotInCatalogue(route, id));
          return;
        }
        document = KindServersJson(live_, kind->GameKind);
      }
    }
    auto rendered = std::make_shared<Rendered>();
    // May be higher than the version the network thread saw: if that was 5 and a change came
    // first, the body shows the change and is kept and tagged as 6.
    rendered->version = slot->Version();
    rendered->body = std::make_shared<const std::string>(JsonText(document));
    rendered->etag = table->Tag(rendered->version);
    // Kept only when completely filled in, because other threads can pick it up from this moment
    // and read it without a lock.
    slot->Keep(rendered);
    Answer answer;
    answer.route = route;
    answer.sharedBody = rendered->body;
    answer.etag = rendered->etag;
    reply(std::move(answer));
  });
}

void Api::Events(const Request& request, Reply& reply) {
  std::optional<uint64_t> after;
  uint64_t number = 0;
  // A missing id, or one that ParseId does not accept, leaves after empty, and the stream then
  // begins with a snapshot.
  if (!request.lastEventId.empty() && events_.ParseId(Trim(request.lastEventId), number)) {
    after = number;
  }
  Answer answer;
  answer.route = kEventStream;
  answer.contentType = "text/event-stream";
  // Has to be made as a shared pointer, since EventFeed hands out weak pointers to itself. The
  // answer goes out at once, and the text follows as the stream is pulled.
  answer.stream = std::make_shared<EventFeed>(owner_, live_, events_, after);
  reply(std::move(answer));
}

}  // namespace serverlist::service
