// The shipped ICU data (cmake/icu_data_items/shared.txt) holds the grapheme
// cluster rules. ICU does not fail without them: a whole text then counts as
// one character, and every phone handle quietly stays unresolved.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_text.h"

namespace peerdex::matching {
namespace {

TEST(ShippedIcuData, SegmentsExtendedGraphemeClusters) {
  const std::vector<std::string_view> expected = {
      "5",
      "5",
      "e\u0301",                                     // letter and combining mark
      "\U0001F469\u200D\U0001F469\u200D\U0001F467",  // family: emoji joined by ZWJ
      "\U0001F44D\U0001F3FD",                        // emoji and skin tone modifier
      "\U0001F1EC\U0001F1E7",                        // flag: two regional indicators
      "\u1100\u1161\u11A8",                          // Hangul syllable of three jamo
      "\r\n",
      "x",
  };
  std::string text;
  for (const std::string_view character : expected) text += character;
  EXPECT_EQ(velloway::text::graphemeClusters(text), expected);
}

}  // namespace
}  // namespace peerdex::matching
