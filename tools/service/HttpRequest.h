// HttpRequest.h: the request a connection hands the Handler, read from the message that
// Beast's parser made of the bytes, and the parser set to the service's limits. Shared
// by the connections (HttpServer.cpp) and the fuzz target of the request path, so that
// both read requests alike.

#ifndef SERVERLIST_SERVICE_HTTPREQUEST_H
#define SERVERLIST_SERVICE_HTTPREQUEST_H

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "service/HttpTypes.h"

namespace serverlist::service {

using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The views point into message.
Request RequestOf(const RequestMessage& message, bool fromLoopback);

// Sets the largest header and body a parser takes.
void LimitParser(RequestParser& parser, size_t maxHeaderBytes, size_t maxBodyBytes);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_HTTPREQUEST_H
