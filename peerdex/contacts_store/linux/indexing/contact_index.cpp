#include "peerdex/contacts_store/linux/indexing/contact_index.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "text/ascii.h"
#include "text/decimal_digits.h"
#include "text/out_of_memory.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

std::string phoneDigitsKey(std::string_view text) {
  std::string digits;
  velloway::text::appendDecimalDigits(text, digits);
  return digits;
}

void lowerEmailAddress(std::string_view address, std::string& key) {
  key.clear();
  if (velloway::text::isAscii(address)) {
    key.assign(address);
    for (char& c : key) c = velloway::text::asciiLower(c);
    return;
  }
  // Lower-cased as the handle is (the root locale's full mapping), not
  // case-folded: folding makes different mailboxes one ("stra\u00DFe" and
  // "strasse", a ligature and its letters).
  icu::StringByteSink<std::string> sink(&key);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(address.data(), static_cast<int32_t>(address.size())),
                            sink, nullptr, status);
  velloway::text::throwIfOutOfMemory(status);
  if (U_FAILURE(status)) key.assign(address);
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
