// GbkText.h: text between UTF-8 and GBK (code page 936), the one place that converts it.
// The database component hands the UTF-8 of the databases out as GBK; the host programs
// (the tool, the service) show the GBK of the list center as UTF-8 and send it UTF-8 a
// person typed. Both link this (the library slc_gbk_text), so each conversion is done one
// way. The conversion itself is iconv's (Iconv.h).

#ifndef CORVATH_GBKTEXT_H
#define CORVATH_GBKTEXT_H

#include "Iconv.h"

#include <cstddef>
#include <string>

namespace corvath {

// One iconv conversion, open for the object's whole life, so that converting costs no
// open, no close and no allocation.
class IconvConversion {
 public:
  // Throws std::runtime_error when the system cannot convert from to to.
  IconvConversion(const char* to, const char* from);
  ~IconvConversion();
  IconvConversion(const IconvConversion&) = delete;
  IconvConversion& operator=(const IconvConversion&) = delete;

  // Starts a new text.
  void Reset();
  // iconv's own step: converts whole characters from *in into *out and advances both.
  // False where it stops before the end of the input, with errno saying why (E2BIG: the
  // output is full; EILSEQ: a sequence it cannot convert; EINVAL: one cut off at the end).
  bool Convert(char** in, size_t* inLeft, char** out, size_t* outLeft);

 private:
  iconv_t descriptor_;
};

// UTF-8 to GBK the way the component hands text out. A character that GBK lacks, and any
// byte that is not part of well-formed UTF-8, becomes one '?'. Output is cut at a
// character boundary, never inside a double-byte character, and is always NUL-terminated.
// GBK never needs more bytes than the UTF-8 it comes from.
class GbkConverter {
 public:
  // Throws std::runtime_error when the system cannot convert UTF-8 to code page 936.
  GbkConverter();

  // Writes the GBK form of text[0, length) into buffer: at most size - 1 bytes and the
  // NUL. Returns the number of bytes written before the NUL. Writes nothing when size is 0.
  size_t Convert(const char* text, size_t length, char* buffer, size_t size);

  // The whole GBK form of a UTF-8 text.
  std::string Convert(const std::string& text);

 private:
  IconvConversion conversion_;
};

// The GBK text in a fixed-capacity field (up to its NUL, never past size bytes), as
// UTF-8, for showing. A byte sequence that is not GBK comes out as U+FFFD, so a damaged
// name still shows, visibly damaged. Throws std::runtime_error where the system cannot
// convert (Windows has no conversion from GBK).
std::string GbkToUtf8(const char* field, size_t size);

// The UTF-8 text as GBK, exactly. False when the text is not UTF-8 or holds a character
// that GBK cannot represent; gbk is then unspecified.
bool Utf8ToGbk(const std::string& utf8, std::string& gbk);

}  // namespace corvath

#endif  // CORVATH_GBKTEXT_H
