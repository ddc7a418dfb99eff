// The database component's setting of a procedure's time limit, and how its error texts
// show values: the parts of the component that need no engine to be tried.

#include <gtest/gtest.h>

#include <string>

#include "ErrorText.h"
#include "Settings.h"
#include "support/ScopedEnvironment.h"

namespace {

TEST(QueryTimeout, IsReadOnEveryCallAndAnInvalidValueKeepsTheDefault) {
  const struct {
    const char* value;  // null: unset
    unsigned seconds;
  } cases[] = {
      {nullptr, 30},
      {"", 30},
      {"5", 5},
      {"0", 0},
      {"007", 7},
      {"-1", 30},
      {"+5", 30},
      {" 5", 30},
      {"5s", 30},
      {"1.5", 30},
      {"abc", 30},
      {"2147483", 2147483},
      {"2147484", 2147483},
      {"99999999999999999999999", 2147483},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    const dbtest::ScopedEnvironment setting("CORVATH_QUERY_TIMEOUT", c.value);
    EXPECT_EQ(corvath::QueryTimeoutSeconds(), c.seconds);
  }
}

TEST(ErrorText, AValueIsCutAtACharacterBoundaryAndItsControlBytesEscaped) {
  using corvath::kQuoteLimit;
  const std::string fits(kQuoteLimit, 'a');
  // "é" is two bytes: a cut after 199 ASCII bytes would split it, so it is left out; so is
  // U+1F600, four bytes, wherever the cut falls inside it.
  const std::string split = std::string(kQuoteLimit - 1, 'a') + "\xC3\xA9" + "zz";
  const std::string grin = "\xF0\x9F\x98\x80";
  auto before = [&](size_t ascii) { return std::string(ascii, 'a') + grin + "zz"; };
  const struct {
    std::string value;
    std::string quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"tab\tnew\nline\x7F", "\"tab\\x09new\\x0aline\\x7f\""},
      {fits, "\"" + fits + "\""},
      {fits + "b", "\"" + fits + "\"... (201 bytes)"},
      {split, "\"" + std::string(kQuoteLimit - 1, 'a') + "\"... (203 bytes)"},
      {before(kQuoteLimit - 1), "\"" + std::string(kQuoteLimit - 1, 'a') + "\"... (205 bytes)"},
      {before(kQuoteLimit - 2), "\"" + std::string(kQuoteLimit - 2, 'a') + "\"... (204 bytes)"},
      {before(kQuoteLimit - 3), "\"" + std::string(kQuoteLimit - 3, 'a') + "\"... (203 bytes)"},
      {before(kQuoteLimit - 4),
       "\"" + std::string(kQuoteLimit - 4, 'a') + grin + "\"... (202 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvath::Quoted(c.value), c.quoted);
  }
}

}  // namespace
