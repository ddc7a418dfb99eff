// InterfaceVersion.h: an interface version as people write it, for messages. Its bytes
// are, from the top, the product, main and sub version: VER_IServerListCenter, 0x01020100,
// is "1.2.1".

#ifndef SERVERLIST_INTERFACEVERSION_H
#define SERVERLIST_INTERFACEVERSION_H

#include <cstdint>
#include <string>

namespace serverlist {

inline std::string VersionText(uint32_t version) {
  return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
         std::to_string((version >> 8) & 0xFF);
}

}  // namespace serverlist

#endif  // SERVERLIST_INTERFACEVERSION_H
