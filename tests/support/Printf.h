// Printf.h: printf-style formatting into a std::string, for test messages and test SQL.
//
// SLC_PRINTF_LIKE(formatIndex, firstIndex) marks a printf-like function so that the
// compiler checks its arguments against its format (formatIndex: the format's parameter
// number, firstIndex: the first argument's). The MinGW-w64 build uses that runtime's C99
// printf family (the toolchain file asks for it), which GCC knows as gnu_printf there;
// plain "printf" would mean the older system one, which lacks %zu.

#ifndef SERVERLISTCENTER_TESTS_PRINTF_H
#define SERVERLISTCENTER_TESTS_PRINTF_H

#include <cstdarg>
#include <cstdio>
#include <string>

#if defined(__MINGW32__)
#define SLC_PRINTF_LIKE(formatIndex, firstIndex) \
  __attribute__((format(gnu_printf, formatIndex, firstIndex)))
#elif defined(__GNUC__)
#define SLC_PRINTF_LIKE(formatIndex, firstIndex) \
  __attribute__((format(printf, formatIndex, firstIndex)))
#else
#define SLC_PRINTF_LIKE(formatIndex, firstIndex)
#endif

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

inline std::string Printf(const char* format, ...) SLC_PRINTF_LIKE(1, 2);
inline std::string Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = VPrintf(format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace testtext

#endif  // SERVERLISTCENTER_TESTS_PRINTF_H
