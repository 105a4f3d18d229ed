#include "peerdex/contacts_store/linux/indexing/contact_index.h"

#include "peerdex/phone_keys/phone_keys.h"
#include "text/unicode_text.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

using phone_keys::phoneDigitsKey;

void lowerEmailAddress(std::string_view address, std::string& key) {
  // Lower-cased as the handle is (the default full mapping), not
  // case-folded: folding makes different mailboxes one ("stra\u00DFe" and
  // "strasse", a ligature and its letters).
  velloway::text::lowercaseInto(address, key);
}

std::string emailAddressKey(std::string_view address) {
  std::string key;
  lowerEmailAddress(address, key);
  return key;
}

void indexCard(ContactIndex& index, const VCardFields& card, uint32_t position) {
  for (const std::string_view number : card.phoneNumbers) {
    const std::string digits = phoneDigitsKey(number);
    if (!digits.empty()) fileUnderKey(index.byPhoneDigits, digits, position);
  }
  for (const std::string_view address : card.emailAddresses) {
    const std::string key = emailAddressKey(velloway::text::trimWhitespaceAndNewlines(address));
    if (!key.empty()) fileUnderKey(index.byEmailAddress, key, position);
  }
}

void finishContactIndex(ContactIndex& index) {
  finishKeyIndex(index.byPhoneDigits);
  finishKeyIndex(index.byEmailAddress);
}

std::span<const uint32_t> cardsMatchingPhoneNumber(const ContactIndex& index,
                                                   std::string_view phoneNumber) {
  const std::string digits = phoneDigitsKey(phoneNumber);
  if (digits.empty()) return {};
  return cardsUnderKey(index.byPhoneDigits, digits);
}

std::span<const uint32_t> cardsMatchingEmailAddress(const ContactIndex& index,
                                                    std::string_view emailAddress) {
  return cardsUnderKey(index.byEmailAddress, emailAddressKey(emailAddress));
}

}  // namespace peerdex::contacts_store
