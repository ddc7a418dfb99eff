// Utf8.h: the one reader and the one writer of UTF-8 in the database component: for the
// text conversion to GBK, for the Windows stand-in of iconv and for the wide texts of ODBC.
//
// Well-formed means what the Unicode standard allows: no overlong forms, no surrogates,
// nothing above U+10FFFF, every continuation byte in its range.

#ifndef CORVATH_UTF8_H
#define CORVATH_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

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

// Whether all of text is well-formed UTF-8.
inline bool IsUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    uint32_t codePoint = 0;
    if (DecodeUtf8(bytes + i, text.size() - i, length, codePoint) != Utf8Sequence::kWellFormed) {
      return false;
    }
  }
  return true;
}

// Appends codePoint (at most U+10FFFF, no surrogate) to out as UTF-8.
inline void AppendUtf8(uint32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace corvath

#endif  // CORVATH_UTF8_H
