#include "GbkText.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Utf8.h"

namespace corvath {

namespace {

// The length of the well-formed UTF-8 sequence at text, or 1 when there is none: an
// unconvertible character becomes one '?', a stray byte one '?' of its own.
size_t SequenceLength(const unsigned char* text, size_t available) {
  size_t length = 1;
  uint32_t codePoint = 0;
  if (DecodeUtf8(text, available, length, codePoint) != Utf8Sequence::kWellFormed) return 1;
  return length;
}

}  // namespace

GbkConverter::GbkConverter() : descriptor_(iconv_open("CP936", "UTF-8")) {
  if (descriptor_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("no conversion from UTF-8 to code page 936");
  }
}

GbkConverter::~GbkConverter() { iconv_close(descriptor_); }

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

  iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* out = buffer;
  size_t outLeft = room;
  while (inLeft > 0) {
    if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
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

}  // namespace corvath
