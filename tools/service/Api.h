// Api.h: version 1 of the service's HTTP API (described in docs/serverlist.openapi.json),
// and the page, its metrics and its health checks, as a Handler for the HTTP layer.
//
// Requests are answered on the network thread that read them when they need nothing of
// the list center: a list whose body the owner published for its current version (or a
// 304 for it), the page, /healthz, /readyz, refusals (404, 405, 400, 401, 403, 415). Every
// other request becomes a job on the owner thread, which answers it there: a list built
// anew, a write through the change store, a reload, the metrics. Writes are checked
// (identities, body, who may write) before they become jobs, so that the owner sees only
// well-formed changes.
//
// Who may write: with a token (the service's setting, from the environment), a PUT,
// DELETE or POST must carry "Authorization: Bearer TOKEN", compared in constant time;
// without one, writes are taken only from loopback peers. Either way a write that a
// browser sends from a page of another origin is refused, so that a page elsewhere cannot
// drive a service on the same machine. Reads are open.

#ifndef SERVERLIST_SERVICE_API_H
#define SERVERLIST_SERVICE_API_H

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "service/AnswerCache.h"
#include "service/EventLog.h"
#include "service/HttpTypes.h"
#include "service/LiveCenter.h"
#include "service/Metrics.h"

namespace serverlist::service {

class Api final : public Handler {
 public:
  // token: the bearer token writes need; none: writes from loopback only.
  Api(boost::asio::io_context& owner, LiveCenter& live, PublishedTable& published, EventLog& events,
      RequestMetrics& metrics, std::optional<std::string> token);

  void Handle(const Request& request, Reply reply) override;
  Answer Refusal(unsigned status, const std::string& reason) override;

  // The labels of the route numbers that answers carry, for RequestMetrics.
  static std::vector<std::string> RouteLabels();

  // From now on /readyz answers 503: the service is stopping.
  void Drain() { draining_ = true; }

 private:
  struct Match;
  void Cached(const Request& request, const Match& match, Reply& reply);
  void Write(const Request& request, const Match& match, Reply& reply);
  void Events(const Request& request, Reply& reply);
  template <class Job>
  void OnOwner(Reply& reply, size_t route, Job job);
  bool MayWrite(const Request& request, Answer& refusal) const;

  boost::asio::io_context& owner_;
  LiveCenter& live_;
  PublishedTable& published_;
  EventLog& events_;
  RequestMetrics& metrics_;
  const std::optional<std::string> token_;
  std::atomic<bool> draining_{false};
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_API_H
