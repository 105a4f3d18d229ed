#include "peerdex/contacts_store/linux/indexing/contact_index.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peerdex/contacts_store/linux/test_support.h"

namespace peerdex::contacts_store {
namespace {

struct Card {
  std::vector<std::string_view> phones;
  std::vector<std::string_view> emails = {};
};

struct QueryCase {
  const char* what;
  std::vector<Card> cards;
  std::string query;
  std::vector<uint32_t> matches;
};

ContactIndex indexOf(const std::vector<Card>& cards) {
  ContactIndex index;
  for (size_t position = 0; position < cards.size(); ++position) {
    const std::string phones = testing::packed(cards[position].phones);
    const std::string emails = testing::packed(cards[position].emails);
    indexCard(index, {std::nullopt, {}, {phones}, {emails}}, static_cast<uint32_t>(position));
  }
  finishContactIndex(index);
  return index;
}

std::vector<uint32_t> asVector(std::span<const uint32_t> matches) {
  return {matches.begin(), matches.end()};
}

TEST(ContactIndex, MatchesPhoneNumbersByTheirDigits) {
  const std::vector<QueryCase> cases = {
      {"written forms of one number", {Card{{"+1 (555) 123-4567"}}}, "1-555-123-4567", {0}},
      {"the same digits with a scheme", {Card{{"tel:+15551234567"}}}, "+1 555 123 4567", {0}},
      {"a different digit sequence", {Card{{"+1 (555) 123-4567"}}}, "5551234567", {}},
      {"an extension is part of the digits", {Card{{"555 123 4567 ext. 89"}}}, "555123456789", {0}},
      {"Arabic-Indic digits by value",
       {Card{{"\xD9\xA5\xD9\xA5\xD9\xA5 \xD9\xA0\xD9\xA1"}}},
       "555-01",
       {0}},
      {"full-width digits in the query",
       {Card{{"555 01"}}},
       "\xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x91",
       {0}},
      {"other numerals are no digits", {Card{{"55\xC2\xB2"}}}, "552", {}},
      {"a query without digits matches nothing", {Card{{"n/a"}}, Card{{""}}}, "n/a", {}},
      {"store order, each card once",
       {Card{{"555 0100", "(555) 0100"}}, Card{{"555 0199"}}, Card{{"5550100"}}},
       "555-0100",
       {0, 2}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(asVector(cardsMatchingPhoneNumber(indexOf(c.cards), c.query)), c.matches) << c.what;
  }
}

// Addresses compare lower-cased by the default full mapping, as the handle
// is: letters that only case folding makes equal are different addresses.
TEST(ContactIndex, MatchesEmailAddressesTrimmedAndLowerCased) {
  const std::vector<QueryCase> cases = {
      {"ASCII case", {Card{{}, {"Ann@Example.COM"}}}, "ann@example.com", {0}},
      {"the query is lower-cased too", {Card{{}, {"ann@example.com"}}}, "ANN@EXAMPLE.COM", {0}},
      {"stored value trimmed of Unicode white space",
       {Card{{},
             {" \t\xC2\xA0"
              "ann@example.com\xE3\x80\x80\n"}}},
       "ann@example.com",
       {0}},
      {"non-ASCII letters",
       {Card{{}, {"\xC3\x89LODIE@EXEMPLE.FR"}}},
       "\xC3\xA9lodie@exemple.fr",
       {0}},
      {"sharp s is no ss",
       {Card{{},
             {"info@stra\xC3\x9F"
              "e.de"}},
        Card{{}, {"INFO@STRASSE.DE"}}},
       "info@strasse.de",
       {1}},
      {"ss is no sharp s",
       {Card{{}, {"INFO@STRASSE.DE"}}},
       "info@stra\xC3\x9F"
       "e.de",
       {}},
      {"a ligature is no letters",
       {Card{{},
             {"o\xEF\xAC\x83"
              "ce@x.org"}},
        Card{{}, {"OFFICE@x.org"}}},
       "office@x.org",
       {1}},
      {"capital I with dot above lower-cases to i and a dot",
       {Card{{},
             {"\xC4\xB0"
              "da@x.org"}},
        Card{{}, {"Ida@x.org"}}},
       "i\xCC\x87"
       "da@x.org",
       {0}},
      {"the Kelvin sign lower-cases to k",
       {Card{{},
             {"\xE2\x84\xAA"
              "im@x.org"}}},
       "kim@x.org",
       {0}},
      {"Greek final sigma as lower-casing places it",
       {Card{{}, {"\xCE\x91\xCE\xA3@example.gr"}}, Card{{}, {"\xCE\xA3\xCE\xA9@example.gr"}}},
       "\xCE\xB1\xCF\x82@example.gr",
       {0}},
      {"a different address", {Card{{}, {"ann@example.com"}}}, "ann@example.co", {}},
      {"an empty query matches no empty address", {Card{{}, {""}}}, "", {}},
      {"store order, each card once",
       {Card{{}, {"x@example.com", "X@EXAMPLE.COM"}}, Card{{}, {"y@example.com"}},
        Card{{}, {"x@Example.com"}}},
       "x@example.com",
       {0, 2}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(asVector(cardsMatchingEmailAddress(indexOf(c.cards), c.query)), c.matches) << c.what;
  }
}

}  // namespace
}  // namespace peerdex::contacts_store
