#include "GbkText.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Utf8.h"

namespace corvath {

namespace {

constexpr const char* kGbk = "CP936";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text, or 1 when there is none: an
// unconvertible character becomes one '?', a stray byte one '?' of its own.
size_t SequenceLength(const unsigned char* text, size_t available) {
  size_t length = 1;
  uint32_t codePoint = 0;
  if (DecodeUtf8(text, available, length, codePoint) != Utf8Sequence::kWellFormed) return 1;
  return length;
}

// The whole of input through conversion. Where it cannot convert a sequence it either
// stops and answers false or, with replacement set, writes the replacement, skips one
// input byte and goes on.
bool ConvertAll(IconvConversion& conversion, const std::string& input, std::string& output,
                const char* replacement) {
  output.clear();
  conversion.Reset();
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    bool whole = conversion.Convert(&in, &inLeft, &out, &outLeft);
    output.append(buffer, static_cast<size_t>(out - buffer));
    if (whole || errno == E2BIG) continue;
    if (replacement == nullptr) return false;
    // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
    output += replacement;
    ++in;
    --inLeft;
  }
  return true;
}

}  // namespace

IconvConversion::IconvConversion(const char* to, const char* from)
    : descriptor_(iconv_open(to, from)) {
  if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
  }
}

IconvConversion::~IconvConversion() { iconv_close(descriptor_); }

void IconvConversion::Reset() { iconv(descriptor_, nullptr, nullptr, nullptr, nullptr); }

bool IconvConversion::Convert(char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return iconv(descriptor_, in, inLeft, out, outLeft) != static_cast<size_t>(-1);
}

GbkConverter::GbkConverter() : conversion_(kGbk, kUtf8) {}

size_t GbkConverter::Convert(const char* text, size_t length, char* buffer, size_t size) {
  if (size == 0) return 0;
  size_t room = size - 1;

  // Most texts of a catalogue (process names, addresses) are ASCII, which GBK shares.
  size_t ascii = 0;
  while (ascii < length && ascii < room && static_cast<unsigned char>(text[ascii]) < 0x80 &&
         text[ascii] != '\0') {
    ++ascii;
  }
  if (ascii == length || ascii == room || text[ascii] == '\0') {
    std::memcpy(buffer, text, ascii);
    buffer[ascii] = '\0';
    return ascii;
  }

  conversion_.Reset();
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* out = buffer;
  size_t outLeft = room;
  while (inLeft > 0) {
    if (conversion_.Convert(&in, &inLeft, &out, &outLeft)) break;
    if (errno == E2BIG) break;  // iconv writes whole characters only: the cut is clean
    // EILSEQ (a character GBK lacks, or malformed input) or EINVAL (cut-off input).
    if (outLeft == 0) break;
    *out++ = '?';
    --outLeft;
    size_t skip = SequenceLength(reinterpret_cast<const unsigned char*>(in), inLeft);
    in += skip;
    inLeft -= skip;
  }
  *out = '\0';
  // A NUL inside the database's text ends it, as it ends any C text.
  return std::strlen(buffer);
}

std::string GbkConverter::Convert(const std::string& text) {
  std::string result(text.size() + 1, '\0');
  size_t written = Convert(text.data(), text.size(), &result[0], result.size());
  result.resize(written);
  return result;
}

std::string GbkToUtf8(const char* field, size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
  static thread_local IconvConversion conversion(kUtf8, kGbk);
  std::string utf8;
  ConvertAll(conversion, std::string(field, length), utf8, kReplacement);
  return utf8;
}

bool Utf8ToGbk(const std::string& utf8, std::string& gbk) {
  static thread_local IconvConversion conversion(kGbk, kUtf8);
  return ConvertAll(conversion, utf8, gbk, nullptr);
}

}  // namespace corvath
