#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velloway::text {
namespace {

TEST(Utf8FromUtf16, KeepsEveryCharacterAndReplacesLoneSurrogates) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"", ""},
      {u"Ada Lovelace", "Ada Lovelace"},
      {u"M\u00FCller \u20AC", "M\xC3\xBCller \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                   // a surrogate pair
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},                   // the last code point
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // NUL is kept
      {std::u16string{u'a', 0xD800, u'b'},
       "a\xEF\xBF\xBD"
       "b"},                                                         // lone lead
      {std::u16string{u'a', 0xDC00}, "a\xEF\xBF\xBD"},               // lone trail
      {std::u16string{0xD83D}, "\xEF\xBF\xBD"},                      // lead at the end
      {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair reversed
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [units, utf8] : cases) {
    EXPECT_EQ(utf8FromUtf16(units), utf8) << testing::PrintToString(utf8);
  }
}

}  // namespace
}  // namespace velloway::text
