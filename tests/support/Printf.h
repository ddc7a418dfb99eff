// Printf.h: printf-style formatting into a std::string, for test messages and test SQL.

#ifndef SERVERLISTCENTER_TESTS_PRINTF_H
#define SERVERLISTCENTER_TESTS_PRINTF_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace testtext {

inline std::string VPrintf(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  char small[256];
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

inline std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = VPrintf(format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace testtext

#endif  // SERVERLISTCENTER_TESTS_PRINTF_H
