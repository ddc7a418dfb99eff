// Iconv.h: character set conversion through the iconv interface.
//
// Elsewhere this is the system's own <iconv.h>. Windows has no iconv, so there this header
// declares a small one of the same shape that does only what the database component asks
// of it: UTF-8 to code page 936 (GBK), through the system's own code page tables. It keeps
// iconv's contract for that conversion:
//   - it converts whole characters only and advances *in, *inLeft, *out, *outLeft past
//     what it converted;
//   - it returns (size_t)-1 and sets errno to E2BIG when the next character does not fit
//     the output, to EILSEQ at a character GBK lacks or at bytes that are not well-formed
//     UTF-8 (both left unconsumed), and to EINVAL at a sequence cut off by the end of the
//     input; otherwise it returns 0;
//   - a call with a null input resets the (stateless) conversion and returns 0.
// iconv_open knows only "UTF-8" as the source and "CP936" or "GBK" as the target (any
// case); for anything else it returns (iconv_t)-1 with errno EINVAL.

#ifndef CORVATH_ICONV_H
#define CORVATH_ICONV_H

#if defined(_WIN32)

#include <cstddef>

typedef struct slc_iconv_conversion* iconv_t;

iconv_t iconv_open(const char* toCode, const char* fromCode);
size_t iconv(iconv_t conversion, char** in, size_t* inLeft, char** out, size_t* outLeft);
int iconv_close(iconv_t conversion);

#else
#include <iconv.h>
#endif

#endif  // CORVATH_ICONV_H
