#include "peerdex/matching/phone_normalization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peerdex/matching/through_icu.h"
#include "text/unicode_text.h"

namespace peerdex::matching {
namespace {

using ::testing::UnorderedElementsAreArray;

const std::vector<std::string> kFiveOf5551234567 = {"5551234567", "15551234567", "+15551234567",
                                                    "(555) 123-4567", "555-123-4567"};

struct HandleCase {
  const char* handle;
  std::optional<std::string> digits;
  std::vector<std::string> variants;  // empty when the handle is refused
  std::optional<std::string> last10;
};

TEST(HandleToKeys, WorkedValues) {
  const std::vector<HandleCase> cases = {
      HandleCase{"(555) 123-4567", "5551234567", kFiveOf5551234567, "5551234567"},
      HandleCase{"+1 555.123.4567", "5551234567", kFiveOf5551234567, "5551234567"},
      HandleCase{"1 (555) 123-4567", "5551234567", kFiveOf5551234567, "5551234567"},
      HandleCase{"15551234567", "5551234567", kFiveOf5551234567, "5551234567"},
      HandleCase{"+44 20 7946 0958", "442079460958", {"442079460958"}, "2079460958"},
      HandleCase{"+49 30 0000000", "49300000000", {"49300000000"}, "9300000000"},
      HandleCase{"555-1234", "5551234", {"5551234"}, std::nullopt},
      HandleCase{"555 123 4567 x 89", "555123456789", {"555123456789"}, "5123456789"},
      HandleCase{"123456789012345", "123456789012345", {"123456789012345"}, "6789012345"},
      HandleCase{"262966", std::nullopt, {}, std::nullopt},
      HandleCase{"+1234567890123456", std::nullopt, {}, std::nullopt},
      HandleCase{"tel:+15551234567", std::nullopt, {}, std::nullopt},
      HandleCase{"1-800-CALL-NOW", std::nullopt, {}, std::nullopt},
      HandleCase{"5551234567 ext 2", std::nullopt, {}, std::nullopt},
      HandleCase{"a b 5551234567", std::nullopt, {}, std::nullopt},
  };
  for (const HandleCase& c : cases) {
    const std::optional<std::string> digits = normalizePhoneDigits(c.handle);
    EXPECT_EQ(digits, c.digits) << c.handle;
    if (!digits || digits != c.digits) continue;
    EXPECT_THAT(phoneLookupVariants(*digits), UnorderedElementsAreArray(c.variants)) << c.handle;
    EXPECT_EQ(canonicalLast10(*digits), c.last10) << c.handle;
  }
}

TEST(NormalizePhoneDigits, EdgesOfTheRules) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"1234567", "1234567"},             // seven digits: the shortest number
      {"+1 555 123 4567", "5551234567"},  // a plus marks nothing
      {"1 555 123 4567", "5551234567"},
      {"25551234567", "25551234567"},              // eleven not starting with 1 stay whole
      {"155512345678", "155512345678"},            // twelve starting with 1 stay whole
      {"a.b5551234567", std::nullopt},             // letters joined once separators go
      {"5551234567x", "5551234567"},               // a single letter is dropped
      {"*555#123/4567,", "5551234567"},            // other symbols are dropped
      {"\u0417 5551234567 \u0416", "5551234567"},  // letters of other scripts never refuse
      {"555\u00A0123\u20034567", "5551234567"},    // no-break and em spaces separate
      {"555\t123\n4567", "5551234567"},
      {"123456789012345", "123456789012345"},                      // fifteen: the longest
      {"1234567890123456789012345678901234567890", std::nullopt},  // far past it
      {"", std::nullopt},
  };
  for (const auto& [handle, expected] : cases) {
    EXPECT_EQ(normalizePhoneDigits(handle), expected) << handle;
  }
}

TEST(NormalizePhoneDigits, KeepsDigitsOfOtherScriptsAsWritten) {
  const std::string arabicIndic = "\u0665\u0665\u0665\u0661\u0662\u0663\u0664\u0665\u0666\u0667";
  ASSERT_EQ(normalizePhoneDigits(arabicIndic), arabicIndic);
  EXPECT_EQ(canonicalLast10(arabicIndic), arabicIndic);
  EXPECT_THAT(phoneLookupVariants(arabicIndic),
              UnorderedElementsAreArray(std::vector<std::string>{
                  arabicIndic, "1" + arabicIndic, "+1" + arabicIndic,
                  "(\u0665\u0665\u0665) \u0661\u0662\u0663-\u0664\u0665\u0666\u0667",
                  "\u0665\u0665\u0665-\u0661\u0662\u0663-\u0664\u0665\u0666\u0667"}));
  // Eleven such digits keep their first: only the ASCII "1" is a trunk prefix.
  EXPECT_EQ(normalizePhoneDigits("\u0661" + arabicIndic), "\u0661" + arabicIndic);
}

TEST(CanonicalLast10, StoredTexts) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"5551234567", "5551234567"},
      {"+1 (555) 123-4567", "5551234567"},
      {"020 7946 0958", "2079460958"},
      {"+44 20 7946 0958", "2079460958"},
      {"+1 555 123 4567 ext. 89", "5123456789"},
      {"(555) 123-456", std::nullopt},
      {"1-800-CALL-NOW", std::nullopt},
      {"tel:+1-555-123-4567", "5551234567"},         // letters are dropped, never refused
      {"\u00B2555123456\u2467", "555123456\u2467"},  // superscript and circled numerals count
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(canonicalLast10(text), expected) << text;
  }
}

TEST(CanonicalLast10, KeepsEachCharacterWhole) {
  // A digit with a combining mark, or a keycap, is one character: it counts
  // once and its marks stay with it.
  EXPECT_EQ(canonicalLast10("1555123456\u0037\u0301"), "555123456\u0037\u0301");
  EXPECT_EQ(canonicalLast10("555123456\u0037\uFE0F\u20E3"), "555123456\u0037\uFE0F\u20E3");
  // A mark on its own is no numeric character.
  EXPECT_EQ(canonicalLast10("555123456 \u0301"), std::nullopt);
}

TEST(CharacterClasses, ACharacterIsClassifiedByItsFirstCodePoint) {
  // A digit with combining marks is one digit and keeps its marks; a mark
  // with no base of its own is no digit. Separators go before the text is
  // cut into characters, so a mark after a space joins the digit before it
  // in the digit string, while in the stored text it rides on the space.
  struct Case {
    const char* text;
    std::optional<std::string> digits;
    std::optional<std::string> last10;
  };
  const std::vector<Case> cases = {
      {"555123456\u0037\u0301", "555123456\u0037\u0301", "555123456\u0037\u0301"},
      {"555123456\u0037\uFE0F\u20E3", "555123456\u0037\uFE0F\u20E3", "555123456\u0037\uFE0F\u20E3"},
      {"\u0301"
       "5551234567",
       "5551234567", "5551234567"},
      {"5551234567 \u0301", "5551234567\u0301", "5551234567"},
      {"e\u0301 5551234567", "5551234567", "5551234567"},
      {"\u2460\u0301"
       "555123456",
       "555123456",
       "\u2460\u0301"
       "555123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizePhoneDigits(c.text), c.digits) << c.text;
    EXPECT_EQ(canonicalLast10(c.text), c.last10) << c.text;
  }
}

TEST(PhoneLookupVariants, OnlyTenCharactersExpand) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"5551234567", kFiveOf5551234567},
      {"25551234567", {"25551234567"}},
      {"5551234", {"5551234"}},
      {"", {""}},
      {"abcdefghij",
       {"abcdefghij", "1abcdefghij", "+1abcdefghij", "(abc) def-ghij", "abc-def-ghij"}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_THAT(phoneLookupVariants(input), UnorderedElementsAreArray(expected)) << input;
  }
}

// ASCII text is answered without ICU: exactly as ICU answers it, for every
// ASCII character where each rule could tell it apart (ascii_shortcuts
// fuzzes the same on any text).
TEST(AsciiShortcuts, GiveIcusAnswersForEveryAsciiCharacter) {
  for (int code = 0; code < 0x80; ++code) {
    const std::string c(1, static_cast<char>(code));
    for (const std::string& text :
         {"555" + c + "123" + c + "4567", "1" + c + "5551234567", "5551234567 a" + c + "B",
          "+1 (555) 123-45" + c + "67", "\r" + c + "\n" + c + "Ab",
          // ASCII first, then not: a shortcut must not be taken on the
          // strength of the first bytes.
          "A" + c + "\u00C9\u0665\u00B2 5551234567", c + "\u0130\u212A"}) {
      EXPECT_EQ(normalizePhoneDigits(text), through_icu::normalizePhoneDigits(text)) << code;
      EXPECT_EQ(canonicalLast10(text), through_icu::canonicalLast10(text)) << code;
      EXPECT_EQ(phoneLookupVariants(text), through_icu::phoneLookupVariants(text)) << code;
      EXPECT_EQ(velloway::text::graphemeClusters(text), through_icu::graphemeClusters(text))
          << code;
      EXPECT_EQ(velloway::text::lowercased(text), through_icu::lowercased(text)) << code;
    }
  }
}

}  // namespace
}  // namespace peerdex::matching
