#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velloway::text {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {std::string("a\0b", 3), true},  // NUL is a character; callers decide about it
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(isValidUtf8(bytes), valid) << bytes;
}

TEST(FirstCodePoint, ReadsOneCharacterOrSaysIllFormed) {
  EXPECT_EQ(firstCodePoint("5"), '5');
  EXPECT_EQ(firstCodePoint("\xD9\xA5\xD9\xA5"), 0x0665);
  EXPECT_LT(firstCodePoint(""), 0);
  EXPECT_LT(firstCodePoint("\xE2\x82"), 0);
}

}  // namespace
}  // namespace velloway::text
