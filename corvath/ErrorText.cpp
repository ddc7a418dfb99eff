// ErrorText.cpp: bounded, escaped values in error texts.

#include "ErrorText.h"

#include "Settings.h"

namespace corvath {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// How many of text's first limit bytes to show: limit itself, less the start of a UTF-8
// character that the cut would split.
size_t ShownLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t shown = limit;
  // Back over continuation bytes (10xxxxxx) to the lead byte, and leave that out too.
  size_t back = 0;
  while (shown > 0 && back < 3 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) {
    --shown;
    ++back;
  }
  return shown;
}

// The shown bytes, escaped; sets cut when bytes were left out.
std::string Escaped(const char* text, size_t length, size_t limit, bool& cut) {
  static const char kHex[] = "0123456789abcdef";
  size_t shown = ShownLength(text, length, limit);
  cut = shown < length;
  std::string out;
  out.reserve(shown + 8);
  for (size_t i = 0; i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsControl(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string CutMark(size_t length) { return "... (" + std::to_string(length) + " bytes)"; }

}  // namespace

std::string Printable(const char* text, size_t length, size_t limit) {
  bool cut = false;
  std::string out = Escaped(text, length, limit, cut);
  if (cut) out += CutMark(length);
  return out;
}

std::string Quoted(const char* text, size_t length) {
  bool cut = false;
  std::string out = "\"" + Escaped(text, length, kQuoteLimit, cut) + "\"";
  if (cut) out += CutMark(length);
  return out;
}

std::string RanOutOfTime(const std::string& procedure, const std::string& where,
                         unsigned limitSeconds) {
  return "procedure " + Quoted(procedure) + " ran out of time in " + where +
         ": it ran longer than its limit of " + std::to_string(limitSeconds) + " seconds (" +
         kQueryTimeoutVariable + ")";
}

}  // namespace corvath
