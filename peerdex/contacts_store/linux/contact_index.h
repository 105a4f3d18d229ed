#pragma once

// What the store's two queries look up: every card under the decimal digits
// of each of its numbers and under the folded form of each of its e-mail
// addresses, built once so that a query costs one hash lookup.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "peerdex/contacts_store/linux/vcard_parser.h"

namespace peerdex::contacts_store {

// The cards under one key, as a chain through ContactIndex::links, in card
// order.
struct IndexChain {
  uint32_t first = 0;
  uint32_t last = 0;
};

struct IndexLink {
  uint32_t card = 0;  // position in the card list
  uint32_t next = 0;  // the next link of the chain, or kNoLink
};

struct ContactIndex {
  static constexpr uint32_t kNoLink = UINT32_MAX;
  std::unordered_map<std::string, IndexChain> byPhoneDigits;
  std::unordered_map<std::string, IndexChain> byEmailAddress;
  std::vector<IndexLink> links;
};

// The decimal digits of `text` (of any script, by numeric value) as ASCII
// digits; everything else is left out.
std::string phoneDigitsKey(std::string_view text);

// `address` under Unicode default case folding.
std::string emailAddressKey(std::string_view address);

// Indexes `cards` by the digits of each TEL value and by each EMAIL value,
// trimmed of Unicode white space and case-folded.
ContactIndex buildContactIndex(const std::vector<VCard>& cards);

// The positions of the cards, in card order and each once, that have a
// number with the same digits as `phoneNumber`; none when it has no digit.
std::vector<uint32_t> cardsMatchingPhoneNumber(const ContactIndex& index,
                                               std::string_view phoneNumber);

// The positions of the cards, in card order and each once, that have an
// e-mail address equal to `emailAddress` under case folding.
std::vector<uint32_t> cardsMatchingEmailAddress(const ContactIndex& index,
                                                std::string_view emailAddress);

}  // namespace peerdex::contacts_store
