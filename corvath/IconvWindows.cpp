// The iconv of Iconv.h for Windows: UTF-8 to code page 936 one character at a time, each
// through WideCharToMultiByte, which reports a character the code page lacks instead of
// guessing a look-alike (WC_NO_BEST_FIT_CHARS).

#include "Iconv.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <windows.h>

struct slc_iconv_conversion {
  int unused;
};

namespace {

constexpr UINT kGbkCodePage = 936;
slc_iconv_conversion utf8ToGbk = {0};

bool SameName(const char* a, const char* b) { return ::lstrcmpiA(a, b) == 0; }

// The GBK bytes of one code point (at most 2), or 0 when the code page lacks it.
int Encode(uint32_t codePoint, char* bytes, int size) {
  if (codePoint < 0x80) {
    bytes[0] = static_cast<char>(codePoint);
    return 1;
  }
  wchar_t units[2];
  int count = 1;
  if (codePoint >= 0x10000) {
    codePoint -= 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(codePoint);
  }
  BOOL usedDefault = FALSE;
  int written = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, units, count, bytes, size,
                                      nullptr, &usedDefault);
  return usedDefault ? 0 : written;
}

}  // namespace

iconv_t iconv_open(const char* toCode, const char* fromCode) {
  if (SameName(fromCode, "UTF-8") && (SameName(toCode, "CP936") || SameName(toCode, "GBK"))) {
    return &utf8ToGbk;
  }
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}

int iconv_close(iconv_t) { return 0; }

size_t iconv(iconv_t, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (in == nullptr || *in == nullptr) return 0;
  while (*inLeft > 0) {
    size_t length = 0;
    uint32_t codePoint = 0;
    switch (corvath::DecodeUtf8(reinterpret_cast<const unsigned char*>(*in), *inLeft, length,
                                codePoint)) {
      case corvath::Utf8Sequence::kWellFormed: break;
      case corvath::Utf8Sequence::kIllFormed: errno = EILSEQ; return static_cast<size_t>(-1);
      case corvath::Utf8Sequence::kCutOff: errno = EINVAL; return static_cast<size_t>(-1);
    }
    char bytes[4];
    int written = Encode(codePoint, bytes, sizeof bytes);
    if (written <= 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (static_cast<size_t>(written) > *outLeft) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    std::memcpy(*out, bytes, static_cast<size_t>(written));
    *out += written;
    *outLeft -= static_cast<size_t>(written);
    *in += length;
    *inLeft -= length;
  }
  return 0;
}
