// UTF-8 to GBK through the iconv interface of the portable layer. The same table runs
// against the system's iconv and against the one the layer brings for Windows, so both
// keep the contract that the database component's text conversion relies on.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Iconv.h"

namespace {

class Utf8ToGbk : public ::testing::Test {
 protected:
  void SetUp() override {
    conversion_ = iconv_open("CP936", "UTF-8");
    ASSERT_NE(conversion_, reinterpret_cast<iconv_t>(-1));
  }
  void TearDown() override {
    if (conversion_ != reinterpret_cast<iconv_t>(-1)) iconv_close(conversion_);
  }

  iconv_t conversion_ = reinterpret_cast<iconv_t>(-1);
};

TEST_F(Utf8ToGbk, ConvertsWholeCharactersAndStopsWhereIconvStops) {
  const struct {
    const char* name;
    std::string input;
    size_t room;         // output bytes available
    bool fails;          // (size_t)-1 returned
    int error;           // errno when it fails
    std::string output;  // bytes written
    size_t consumed;     // input bytes taken
  } cases[] = {
      {"ascii", "Lobby 7", 16, false, 0, "Lobby 7", 7},
      // 中文 ("Chinese")
      {"two ideographs", "\xE4\xB8\xAD\xE6\x96\x87", 16, false, 0, "\xD6\xD0\xCE\xC4", 6},
      // 斗地主 (a card game) after ASCII
      {"mixed", "A\xE6\x96\x97\xE5\x9C\xB0\xE4\xB8\xBB", 16, false, 0, "A\xB6\xB7\xB5\xD8\xD6\xF7",
       10},
      // 中 needs two bytes; one is left after "A".
      {"no room for a double byte", "A\xE4\xB8\xAD", 2, true, E2BIG, "A", 1},
      // U+0E01 (Thai) is not in GBK: left unconsumed.
      {"character gbk lacks", "x\xE0\xB8\x81y", 16, true, EILSEQ, "x", 1},
      // U+1F600, four bytes of UTF-8, not in GBK.
      {"character beyond the basic plane", "\xF0\x9F\x98\x80", 16, true, EILSEQ, "", 0},
      {"stray byte", "ab\xFF", 16, true, EILSEQ, "ab", 2},
      {"overlong form", "\xC0\x80", 16, true, EILSEQ, "", 0},
      {"surrogate", "\xED\xA0\x80", 16, true, EILSEQ, "", 0},
      {"sequence cut off at the end", "ok\xE4\xB8", 16, true, EINVAL, "ok", 2},
  };
  for (const auto& c : cases) {
    iconv(conversion_, nullptr, nullptr, nullptr, nullptr);
    std::string input = c.input;
    char buffer[32] = {};
    char* in = &input[0];
    size_t inLeft = input.size();
    char* out = buffer;
    size_t outLeft = c.room;
    errno = 0;
    size_t result = iconv(conversion_, &in, &inLeft, &out, &outLeft);
    int error = errno;
    EXPECT_EQ(result == static_cast<size_t>(-1), c.fails) << c.name;
    if (c.fails) {
      EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(out - buffer)), c.output) << c.name;
    EXPECT_EQ(c.room - outLeft, c.output.size()) << c.name;
    EXPECT_EQ(static_cast<size_t>(in - &input[0]), c.consumed) << c.name;
    EXPECT_EQ(inLeft, input.size() - c.consumed) << c.name;
  }
}

TEST_F(Utf8ToGbk, ANullInputResetsAndAnUnknownPairIsRefused) {
  EXPECT_EQ(iconv(conversion_, nullptr, nullptr, nullptr, nullptr), 0u);
  errno = 0;
  EXPECT_EQ(iconv_open("CP936", "ISO-8859-99-NOT-A-CHARSET"), reinterpret_cast<iconv_t>(-1));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
