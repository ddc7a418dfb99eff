// EmbeddedFiles.h: the files built into the program, served as they are: the live page
// (its HTML, script and style) and the API's own description. The build turns each file
// into bytes of the program (EmbedFiles.cmake), so nothing is read or fetched at run
// time.

#ifndef SERVERLIST_SERVICE_EMBEDDEDFILES_H
#define SERVERLIST_SERVICE_EMBEDDEDFILES_H

#include <cstddef>
#include <string_view>

namespace serverlist::service {

struct EmbeddedFile {
  const char* path;         // the path it is served at, "/" for the page
  const char* contentType;  // its media type
  const unsigned char* data;
  size_t size;
};

// The file served at path, or null.
const EmbeddedFile* FindEmbeddedFile(std::string_view path);

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_EMBEDDEDFILES_H
