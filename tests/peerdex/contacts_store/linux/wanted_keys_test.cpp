#include "peerdex/contacts_store/linux/indexing/wanted_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace peerdex::contacts_store {
namespace {

// Arabic-Indic 5551234567, and 99 before it.
const std::string kArabic =
    "\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7";
const std::string kArabic99 = "\xD9\xA9\xD9\xA9" + kArabic;

const WantedKeys& wanted() {
  static const WantedKeys keys = wantedKeysOf({
      {"5551234567", "+15551234567", "12345678901234567890123"},
      {"Ann@Example.org", "k@example.org", "info@strasse.de", "office@x.org",
       "s\u00F8ren.n\u00FA\u00F1ez@example.com", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82@x.gr",
       "i\xCC\x87nfo@x.org", "ann@exampl\xC3\xA9", "zo\xC3\xAB.lovelace@example.org"},
      {"2079460958", kArabic},
  });
  return keys;
}

TEST(WantedKeys, ACardIsWantedForAToldDigitKeyOrLastTenKey) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"555-123-4567", true},                        // a query's digits
      {"+1 (555) 123-4567", true},                   // another query's digits
      {"tel:+1-555-123-4567;ext=0", false},          // other digits, other last ten
      {"0044 20 7946 0958", true},                   // a last-ten key
      {"20 7946 0958 ext 1", false},                 // its last ten are others
      {"1234567890123456789012 3", true},            // digits too many for a code
      {"99999999999999999999 020 7946 0958", true},  // too many, and a wanted last ten
      {"123456789012345678901", false},
      {kArabic, true},    // digits by value
      {kArabic99, true},  // a last-ten key of other digits
      {"", false},
      {"n/a", false},
  };
  for (const auto& [number, wantedNumber] : cases) {
    EXPECT_EQ(wantsPhoneNumber(wanted(), number), wantedNumber) << number;
  }
  std::string key;
  EXPECT_TRUE(wantsEmailAddress(wanted(), " ANN@example.ORG\t", key));
  EXPECT_FALSE(wantsEmailAddress(wanted(), "bo@example.org", key));
  EXPECT_FALSE(wantsEmailAddress(wanted(), "ann@example.net", key));  // its first bytes
  // Compared lower-cased, as the handle is: the Kelvin sign is k, but
  // sharp s is no ss and a ligature no letters.
  EXPECT_TRUE(wantsEmailAddress(wanted(), "\xE2\x84\xAA@example.org", key));
  EXPECT_TRUE(wantsEmailAddress(wanted(), "INFO@STRASSE.DE", key));
  EXPECT_FALSE(wantsEmailAddress(wanted(),
                                 "info@stra\xC3\x9F"
                                 "e.de",
                                 key));
  EXPECT_FALSE(wantsEmailAddress(wanted(),
                                 "o\xEF\xAC\x83"
                                 "ce@x.org",
                                 key));
  // An address passes the filter by the ASCII bytes that end it, which
  // lower-casing keeps whatever stands before them: upper-case letters of
  // other scripts before them (a final sigma among them, and a dotted I
  // that lower-cases to two characters), an address that ends in one, and
  // none that only shares a key's end.
  const std::vector<std::pair<std::string, bool>> addresses = {
      {"S\u00D8REN.N\u00DA\u00D1EZ@EXAMPLE.COM", true},
      {"s\u00F8ren.n\u00FA\u00F1ez@example.com", true},
      {"x\u00F8ren.n\u00FA\u00F1ez@example.com", false},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3@X.GR", true},
      {"\xC4\xB0NFO@X.ORG", true},
      {"ANN@EXAMPL\xC3\x89", true},
      {"bnn@exampl\xC3\xA9", false},
      {"nn@example.org", false},
      {"xann@example.org", false},
      // Of a longer end, its last sixteen bytes.
      {"ZO\xC3\x8B.LOVELACE@EXAMPLE.ORG", true},
      {"Zo\xC3\xAB.Lovelace@Example.Org", true},
      {"z\xC3\xAB.lovelace@example.org", false},
      {"zo\xC3\xAB.lovelace@example.orh", false},
  };
  for (const auto& [address, wantedAddress] : addresses) {
    EXPECT_EQ(wantsEmailAddress(wanted(), address, key), wantedAddress) << address;
  }
}

TEST(WantedKeys, AQueryIsToldWhenItsKeyIs) {
  const std::vector<std::pair<std::string, bool>> phoneQueries = {
      {"555.123.4567", true},
      {"tel:+1 555 123 4567", true},  // another query's digits, whatever stands around them
      {"5551234568", false},
      {"1234567890123456789", false},       // the most digits a code holds
      {"12345678901234567890123", true},    // digits too many for a code
      {"1234567890-1234567890-123", true},  // the same, written otherwise
      {"12345678901234567890124", false},
      {kArabic, true},  // digits by value
      {kArabic + "8", false},
      {"n/a", true},  // no digits: it matches nothing in any book
      {"", true},
  };
  for (const auto& [value, told] : phoneQueries) {
    EXPECT_EQ(wantsQuery(wanted(), predicateForContactsMatchingPhoneNumber({value})), told)
        << value;
  }
  EXPECT_TRUE(wantsQuery(wanted(), predicateForContactsMatchingEmailAddress("ann@example.org")));
  EXPECT_FALSE(wantsQuery(wanted(), predicateForContactsMatchingEmailAddress("bo@example.org")));
}

TEST(WantedKeys, EachWantedLastTenKeyHasAPlaceOfItsOwn) {
  EXPECT_EQ(wantedLast10Count(wanted()), 2u);
  const std::optional<uint32_t> ascii = wantedLast10Position(wanted(), "020 7946 0958");
  const std::optional<uint32_t> arabic = wantedLast10Position(wanted(), kArabic99);
  ASSERT_TRUE(ascii && arabic);
  EXPECT_NE(*ascii, *arabic);
  EXPECT_LT(std::max(*ascii, *arabic), 2u);
  EXPECT_EQ(wantedLast10Position(wanted(), "5551234567"), std::nullopt);
}

// The filter's places are drawn for every run: the same told keys mark
// other bits each time, so no book can be made whose numbers pass it but by
// chance.
TEST(WantedKeys, TheFilterIsDrawnForEveryRun) {
  const ExpectedRequests requests = {{"5551234567"}, {"ann@example.org"}, {"2079460958"}};
  std::set<std::vector<uint64_t>> filters;
  for (int run = 0; run < 4; ++run) filters.insert(wantedKeysOf(requests).codeFilter);
  EXPECT_EQ(filters.size(), 4u);
}

TEST(DigitsCode, NoTwoDigitTextsShareACode) {
  const std::vector<std::string> texts = {"",
                                          "0",
                                          "1",
                                          "9",
                                          "00",
                                          "01",
                                          "10",
                                          "99",
                                          "000",
                                          "0000000000",
                                          std::string(19, '0'),
                                          std::string(19, '9')};
  std::vector<uint64_t> codes;
  for (const std::string& text : texts) {
    const std::optional<uint64_t> code = digitsCode(text);
    ASSERT_TRUE(code) << text;
    for (const uint64_t other : codes) EXPECT_NE(*code, other) << text;
    codes.push_back(*code);
  }
  EXPECT_EQ(digitsCode(std::string(20, '1')), std::nullopt);
  EXPECT_EQ(digitsCode("12a"), std::nullopt);
}

}  // namespace
}  // namespace peerdex::contacts_store
