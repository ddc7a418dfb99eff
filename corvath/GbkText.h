// GbkText.h: UTF-8 to GBK (code page 936), the way the component hands text out.
//
// The databases hold UTF-8; the list center and its host speak GBK. A character that GBK
// lacks, and any byte that is not part of well-formed UTF-8, becomes one '?'. Output is
// cut at a character boundary, never inside a double-byte character, and is always
// NUL-terminated. GBK never needs more bytes than the UTF-8 it comes from.
//
// One converter holds one iconv descriptor for its whole life, so a conversion costs no
// open, no close and no allocation.

#ifndef CORVATH_GBKTEXT_H
#define CORVATH_GBKTEXT_H

#include "Iconv.h"

#include <cstddef>
#include <string>

namespace corvath {

class GbkConverter {
 public:
  // Throws std::runtime_error when the system cannot convert UTF-8 to code page 936.
  GbkConverter();
  ~GbkConverter();
  GbkConverter(const GbkConverter&) = delete;
  GbkConverter& operator=(const GbkConverter&) = delete;

  // Writes the GBK form of text[0, length) into buffer: at most size - 1 bytes and the
  // NUL. Returns the number of bytes written before the NUL. Writes nothing when size is 0.
  size_t Convert(const char* text, size_t length, char* buffer, size_t size);

  // The whole GBK form of a UTF-8 text.
  std::string Convert(const std::string& text);

 private:
  iconv_t descriptor_;
};

}  // namespace corvath

#endif  // CORVATH_GBKTEXT_H
