// Utf8.h: the one reader of UTF-8 in the database component, for the text conversion
// to GBK and for the Windows stand-in of iconv.
//
// Well-formed means what the Unicode standard allows: no overlong forms, no surrogates,
// nothing above U+10FFFF, every continuation byte in its range.

#ifndef CORVATH_UTF8_H
#define CORVATH_UTF8_H

#include <cstddef>
#include <cstdint>

namespace corvath {

// What is at the start of a text.
enum class Utf8Sequence {
  kWellFormed,  // one whole character
  kIllFormed,   // bytes that no character begins with
  kCutOff,      // well-formed so far, cut off by the end of the text
};

// Reads the sequence at text, of which available (at least 1) bytes may be read. For a
// well-formed one, sets length to its bytes and codePoint to its character; otherwise
// leaves both unspecified.
inline Utf8Sequence DecodeUtf8(const unsigned char* text, size_t available, size_t& length,
                               uint32_t& codePoint) {
  const unsigned char lead = text[0];
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) {
    length = 1;
    codePoint = lead;
    return Utf8Sequence::kWellFormed;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Utf8Sequence::kIllFormed;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == available) return Utf8Sequence::kCutOff;
    const unsigned char next = text[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return Utf8Sequence::kIllFormed;
    }
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return Utf8Sequence::kWellFormed;
}

}  // namespace corvath

#endif  // CORVATH_UTF8_H
