#pragma once

// What the store's two queries look up: every card under the decimal digits
// of each of its numbers and under the lower-cased form of each of its
// e-mail addresses, built once so that a query costs one hash lookup and hands out
// its matches without copying them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "peerdex/contacts_store/linux/indexing/key_index.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

namespace peerdex::contacts_store {

struct ContactIndex {
  KeyIndex byPhoneDigits;
  KeyIndex byEmailAddress;
};

// `address` lower-cased by the Unicode default full mapping, the handle's.
std::string emailAddressKey(std::string_view address);

// Sets `key` to emailAddressKey of `address`, reusing what it holds.
void lowerEmailAddress(std::string_view address, std::string& key);

// Files `card`, at position `position` of the card list, in `index`: by the
// digits of each TEL value and by each EMAIL value, trimmed of Unicode white
// space and lower-cased. Cards are indexed in increasing position.
void indexCard(ContactIndex& index, const VCardFields& card, uint32_t position);

// Ends the building of `index`: from now on it only answers.
void finishContactIndex(ContactIndex& index);

// The positions of the cards, in card order and each once, that have a
// number with the same digits as `phoneNumber`; none when it has no digit.
// A view into `index`.
std::span<const uint32_t> cardsMatchingPhoneNumber(const ContactIndex& index,
                                                   std::string_view phoneNumber);

// The positions of the cards, in card order and each once, that have an
// e-mail address equal to `emailAddress` once both are lower-cased. A view into
// `index`.
std::span<const uint32_t> cardsMatchingEmailAddress(const ContactIndex& index,
                                                    std::string_view emailAddress);

}  // namespace peerdex::contacts_store
