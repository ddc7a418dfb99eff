/*
 * Feeds raw bytes through Beast's request parser into the API and checks each answer as it comes.
 * One Harness, built at the first call, serves all later calls, so state left by one input carries
 * over to the next. Each pass of the loop takes one request off the front of the buffer, hands it
 * to the API and polls the owner's loop until an answer arrives; the first failed check returns at
 * once. When the loop ends without one, the center's servers are compared with the live state's.
 */
#include "service/RequestPath.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "host/Connection.h"
#include "service/Api.h"
#include "service/EventLog.h"
#include "service/HttpRequest.h"
#include "service/HttpServer.h"
#include "service/LiveCenter.h"
#include "service/Metrics.h"
#include "support/SqliteCatalogue.h"
#include "support/TempDirectory.h"

namespace servicetest {

namespace {

using namespace serverlist;
using namespace serverlist::service;

// The component's libraries stay mapped for the life of the process, though the center
// unloads its database component after every load: a fuzzer keeps the coverage counters
// of every library it saw loaded, and would write into a library that is gone.
bool KeepLibrariesLoaded() {
  // RTLD_NODELETE holds the mapping even after the last dlclose, so the handle need not be kept.
  for (const char* path : {SLC_CENTER_PATH, SLC_CORVATH_PATH}) {
    if (::dlopen(path, RTLD_NOW | RTLD_NODELETE) == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path, ::dlerror());
      std::abort();
    }
  }
  // The value only lets the call stand as a member initialiser.
  return true;
}

// The service's parts on one thread: the owner's jobs run when Run polls its loop.
struct Harness {
  Harness()
      : librariesKept(KeepLibrariesLoaded()),
        connection(Options(directory)),
        metrics(Api::RouteLabels(), 1),
        events(owner, 10000, 16 * 1024 * 1024),
        live(owner, connection, Settings(), events, published),
        api(owner, live, published, events, metrics, std::nullopt) {
    live.Start();
  }

  // Creates the database file as a side effect, so directory must already exist and connection
  // must be built from the result.
  static ConnectionOptions Options(const dbtest::TempDirectory& directory) {
    dbtest::CreateSqliteCatalogue(directory.File("sample.db"));
    ConnectionOptions options;
    options.sqlite = directory.File("sample.db");
    return options;
  }
  static LiveSettings Settings() {
    LiveSettings settings;
    settings.library = SLC_CENTER_PATH;
    settings.quiet = true;
    return settings;
  }

  // Members are built in this order: the libraries are pinned before live can start, directory
  // exists before Options writes into it, and api comes last because it is given the others.
  bool librariesKept;
  dbtest::TempDirectory directory;
  Connection connection;
  boost::asio::io_context owner;
  RequestMetrics metrics;
  PublishedTable published;
  EventLog events;
  LiveCenter live;
  Api api;
};

bool Writes(Method method) {
  return method == Method::kPut || method == Method::kPost || method == Method::kDelete;
}

}  // namespace

PathResult RunRequestBytes(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();  // kept for the life of the process
  PathResult result;
  if (size <= 1) return result;
  const bool loopback = (data[0] & 1) != 0;
  boost::beast::flat_buffer buffer;
  auto bytes = buffer.prepare(size - 1);
  std::memcpy(bytes.data(), data + 1, size - 1);
  buffer.commit(size - 1);
  const HttpSettings limits;
  while (buffer.size() > 0) {
    RequestParser parser;
    LimitParser(parser, limits.maxHeaderBytes, limits.maxBodyBytes);
    // Without eager, put would stop after the header and leave the body unparsed.
    parser.eager(true);
    boost::beast::error_code error;
    // Only the bytes the parser used are dropped: if 60 of 90 belong to this request, the next
    // pass starts at the remaining 30.
    buffer.consume(parser.put(buffer.data(), error));
    // No more bytes will follow, so a request cut short here ends in an error and leaves the loop.
    if (error == boost::beast::http::error::need_more) parser.put_eof(error);
    if (error || !parser.is_done()) break;  // what a connection answers 400 and closes
    Request request = RequestOf(parser.get(), loopback);
    std::optional<Answer> answer;
    int answers = 0;
    harness->api.Handle(request, [&](Answer given) {
      ++answers;
      answer = std::move(given);
    });
    // The answer may come inside Handle or from a job on the owner's loop. poll does not wait, so
    // a request that is never answered ends as a count of 0 instead of a hang.
    for (int round = 0; round < 100 && answers == 0; ++round) harness->owner.poll();
    ++result.requests;
    const std::string what = "request " + std::to_string(result.requests) + " (" +
                             std::string(request.target.substr(0, 80)) + ")";
    if (answers != 1 || !answer) {
      result.failure = what + " got " + std::to_string(answers) + " answers";
      return result;
    }
    // 503 is the one server error let through: 500 fails the input, 503 and 404 do not.
    if (answer->status >= 500 && answer->status != 503) {
      result.failure = what + " was answered " + std::to_string(answer->status) + ": " +
                       answer->Body().substr(0, 200);
      return result;
    }
    // A stream has no single JSON body to check, and 204 and 304 carry no body.
    if (std::string(answer->contentType) == "application/json" && !answer->stream &&
        answer->status != 304 && answer->status != 204 && !nlohmann::json::accept(answer->Body())) {
      result.failure = what + " was answered with a body that is not JSON";
      return result;
    }
    if (Writes(request.method) && !loopback && answer->status < 300) {
      result.failure = what + ": a write from outside loopback was taken";
      return result;
    }
    harness->owner.poll();  // what the answer left behind (an event stream's snapshot)
  }
  IServerListCenter& center = harness->live.Center();
  if (center.GetGameServerCount() != harness->live.Servers().size()) {
    result.failure = "the center lists " + std::to_string(center.GetGameServerCount()) +
                     " servers, the live state " + std::to_string(harness->live.Servers().size());
  }
  // With equal counts, finding each live server in the center leaves no room for an extra one
  // there. The key packs both IDs: 0x00030007 is looked up as 3 and 7.
  for (const auto& entry : harness->live.Servers()) {
    if (center.SearchGameServer(static_cast<uint16_t>(entry.first >> 16),
                                static_cast<uint16_t>(entry.first & 0xFFFF)) == nullptr) {
      result.failure = "a registered server is not in the center";
    }
  }
  return result;
}

}  // namespace servicetest
