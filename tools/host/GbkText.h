// GbkText.h: the one place where text crosses between the component's GBK (code page
// 936) and the UTF-8 that terminals, JSON and the operator use. Conversion is iconv's.

#ifndef SERVERLIST_GBKTEXT_H
#define SERVERLIST_GBKTEXT_H

#include <cstddef>
#include <string>

namespace serverlist {

// The GBK text in a fixed-capacity field (up to its NUL, never past size bytes), as
// UTF-8. A byte sequence that is not GBK comes out as U+FFFD, so a damaged name still
// shows, visibly damaged.
std::string GbkToUtf8(const char* field, size_t size);

// The UTF-8 text as GBK. False when the text is not UTF-8 or holds a character that
// GBK cannot represent; gbk is then unspecified.
bool Utf8ToGbk(const std::string& utf8, std::string& gbk);

}  // namespace serverlist

#endif  // SERVERLIST_GBKTEXT_H
