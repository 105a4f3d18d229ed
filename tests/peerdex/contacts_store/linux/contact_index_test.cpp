#include "peerdex/contacts_store/linux/contact_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peerdex::contacts_store {
namespace {

VCard cardWith(std::vector<std::string> phones, std::vector<std::string> emails = {}) {
  VCard card;
  for (std::string& phone : phones) card.contact.phoneNumbers.push_back({std::move(phone)});
  card.emailAddresses = std::move(emails);
  return card;
}

struct QueryCase {
  const char* what;
  std::vector<VCard> cards;
  std::string query;
  std::vector<uint32_t> matches;
};

TEST(ContactIndex, MatchesPhoneNumbersByTheirDigits) {
  const std::vector<QueryCase> cases = {
      {"written forms of one number", {cardWith({"+1 (555) 123-4567"})}, "1-555-123-4567", {0}},
      {"the same digits with a scheme", {cardWith({"tel:+15551234567"})}, "+1 555 123 4567", {0}},
      {"a different digit sequence", {cardWith({"+1 (555) 123-4567"})}, "5551234567", {}},
      {"an extension is part of the digits",
       {cardWith({"555 123 4567 ext. 89"})},
       "555123456789",
       {0}},
      {"Arabic-Indic digits by value",
       {cardWith({"\xD9\xA5\xD9\xA5\xD9\xA5 \xD9\xA0\xD9\xA1"})},
       "555-01",
       {0}},
      {"full-width digits in the query",
       {cardWith({"555 01"})},
       "\xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x91",
       {0}},
      {"other numerals are no digits", {cardWith({"55\xC2\xB2"})}, "552", {}},
      {"a query without digits matches nothing", {cardWith({"n/a"}), cardWith({""})}, "n/a", {}},
      {"store order, each card once",
       {cardWith({"555 0100", "(555) 0100"}), cardWith({"555 0199"}), cardWith({"5550100"})},
       "555-0100",
       {0, 2}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(cardsMatchingPhoneNumber(buildContactIndex(c.cards), c.query), c.matches) << c.what;
  }
}

TEST(ContactIndex, MatchesEmailAddressesTrimmedAndCaseFolded) {
  const std::vector<QueryCase> cases = {
      {"ASCII case", {cardWith({}, {"Ann@Example.COM"})}, "ann@example.com", {0}},
      {"the query is folded too", {cardWith({}, {"ann@example.com"})}, "ANN@EXAMPLE.COM", {0}},
      {"stored value trimmed of Unicode white space",
       {cardWith({}, {" \t\xC2\xA0"
                      "ann@example.com\xE3\x80\x80\n"})},
       "ann@example.com",
       {0}},
      {"non-ASCII letters",
       {cardWith({}, {"\xC3\x89LODIE@EXEMPLE.FR"})},
       "\xC3\xA9lodie@exemple.fr",
       {0}},
      {"full folding: sharp s is ss",
       {cardWith({}, {"STRASSE@example.de"})},
       "stra\xC3\x9F"
       "e@example.de",
       {0}},
      {"Greek final sigma",
       {cardWith({}, {"\xCE\xA3\xCE\xA9@example.gr"})},
       "\xCF\x82\xCF\x89@example.gr",
       {0}},
      {"a different address", {cardWith({}, {"ann@example.com"})}, "ann@example.co", {}},
      {"an empty query matches no empty address", {cardWith({}, {""})}, "", {}},
      {"store order, each card once",
       {cardWith({}, {"x@example.com", "X@EXAMPLE.COM"}), cardWith({}, {"y@example.com"}),
        cardWith({}, {"x@Example.com"})},
       "x@example.com",
       {0, 2}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(cardsMatchingEmailAddress(buildContactIndex(c.cards), c.query), c.matches) << c.what;
  }
}

}  // namespace
}  // namespace peerdex::contacts_store
