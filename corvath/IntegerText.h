// IntegerText.h: a decimal integer as a database writes it in text, read without ever
// wrapping, for the engines that hand some integers out as text.

#ifndef CORVATH_INTEGERTEXT_H
#define CORVATH_INTEGERTEXT_H

#include <cstdint>

namespace corvath {

// Parses text ("-12", "4294967296"). fits is false when the value lies outside int64
// (value is then 0). Returns false when the text is not an integer at all ("12.5", "").
inline bool ParseInteger(const char* text, int64_t& value, bool& fits) {
  bool negative = *text == '-';
  if (negative) ++text;
  if (*text == '\0') return false;
  uint64_t magnitude = 0;
  fits = true;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    unsigned digit = static_cast<unsigned>(*text - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) {
      fits = false;
      magnitude = UINT64_MAX;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) fits = false;
  if (!fits) {
    value = 0;
  } else if (negative) {
    value = magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace corvath

#endif  // CORVATH_INTEGERTEXT_H
