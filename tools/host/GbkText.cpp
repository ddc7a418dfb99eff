#include "host/GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace serverlist {

namespace {

constexpr const char* kGbk = "CP936";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { ::iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts input into output. On a sequence it cannot convert it either stops and
  // answers false, or (with replacement set) writes the replacement, skips one input
  // byte and goes on.
  bool Convert(const std::string& input, std::string& output, const char* replacement) {
    output.clear();
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      size_t result = ::iconv(handle_, &in, &inLeft, &out, &outLeft);
      output.append(buffer, static_cast<size_t>(out - buffer));
      if (result != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (replacement == nullptr) return false;
      // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
      output += replacement;
      ++in;
      --inLeft;
    }
    return true;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string GbkToUtf8(const char* field, size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
  static thread_local Converter converter(kUtf8, kGbk);
  std::string utf8;
  converter.Convert(std::string(field, length), utf8, kReplacement);
  return utf8;
}

bool Utf8ToGbk(const std::string& utf8, std::string& gbk) {
  static thread_local Converter converter(kGbk, kUtf8);
  return converter.Convert(utf8, gbk, nullptr);
}

}  // namespace serverlist
