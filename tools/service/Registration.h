// Registration.h: the bodies and path numbers of the write requests, checked and turned
// into the component's game server record, and the meaning the service gives to the
// record's host bytes.
//
// Host bytes: the component reads only the named fields of tagGameServer and carries the
// rest for the host. The service is the host, and keeps there where clients reach the
// server:
//   HostData2 (16 bytes)  the address, as the 16 bytes of an IPv6 address in network
//                         order; an IPv4 address is kept IPv4-mapped (::ffff:a.b.c.d)
//   HostData1 (2 bytes)   the port, most significant byte first
//   HostData3 (1 byte)    kEndpointMark when the two above hold an endpoint; a record
//                         without it (registered by another host) has none
// The bytes after ServerName's NUL stay zero.
//
// Errors name the field at fault, as the API's 400 answer does: "serverName", "kind".

#ifndef SERVERLIST_SERVICE_REGISTRATION_H
#define SERVERLIST_SERVICE_REGISTRATION_H

#include <cstdint>
#include <string>
#include <string_view>

#include "ListRecords.h"

namespace serverlist::service {

// Why a request's input was refused: the field and a sentence.
struct FieldError {
  std::string field;
  std::string message;
};

// HostData3 of a record whose HostData1 and HostData2 hold an endpoint.
constexpr uint8_t kEndpointMark = 1;

// A decimal identity from a path (0 to 65535). False with the error naming field.
bool ParseIdentity(std::string_view text, const char* field, uint16_t& id, FieldError& error);

// A registration body: a JSON object with serverName, address and port, and optionally
// stationId and onlineCount (0 when absent), and nothing else. Fills record for the
// server kindId/serverId: the name converted to GBK (refused, never cut, when it does not
// fit), the endpoint in the host bytes. False with the error naming the field.
bool ParseRegistration(std::string_view body, uint16_t kindId, uint16_t serverId,
                       tagGameServer& record, FieldError& error);

// An online count body: {"onlineCount": N}, N from 0 to 4294967295.
bool ParseOnlineCount(std::string_view body, uint32_t& count, FieldError& error);

// The endpoint a record's host bytes hold: false when they hold none.
bool EndpointOf(const tagGameServer& record, std::string& address, uint16_t& port);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_REGISTRATION_H
