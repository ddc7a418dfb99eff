// PrintfFormat.h: SLC_PRINTF_LIKE(formatIndex, firstIndex) marks a printf-like function
// so that the compiler checks its arguments against its format (formatIndex: the
// format's parameter number, firstIndex: the first argument's).
//
// The MinGW-w64 build uses that runtime's C99 printf family (the toolchain file asks for
// it), which GCC knows as gnu_printf there; plain "printf" would mean the older system
// one, which lacks %zu.

#ifndef SERVERLISTCENTER_TESTS_PRINTFFORMAT_H
#define SERVERLISTCENTER_TESTS_PRINTFFORMAT_H

#if defined(__MINGW32__)
#define SLC_PRINTF_LIKE(formatIndex, firstIndex) \
  __attribute__((format(gnu_printf, formatIndex, firstIndex)))
#elif defined(__GNUC__)
#define SLC_PRINTF_LIKE(formatIndex, firstIndex) \
  __attribute__((format(printf, formatIndex, firstIndex)))
#else
#define SLC_PRINTF_LIKE(formatIndex, firstIndex)
#endif

#endif  // SERVERLISTCENTER_TESTS_PRINTFFORMAT_H
