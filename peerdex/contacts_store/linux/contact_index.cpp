#include "peerdex/contacts_store/linux/contact_index.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "text/ascii.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

namespace {

void addToChain(ContactIndex& index, IndexChain& chain, bool isNew, uint32_t card) {
  if (!isNew && index.links[chain.last].card == card) return;  // once per card
  const auto link = static_cast<uint32_t>(index.links.size());
  index.links.push_back({card, ContactIndex::kNoLink});
  if (isNew) {
    chain.first = link;
  } else {
    index.links[chain.last].next = link;
  }
  chain.last = link;
}

void add(ContactIndex& index, std::unordered_map<std::string, IndexChain>& map, std::string key,
         uint32_t card) {
  const auto [entry, isNew] = map.try_emplace(std::move(key));
  addToChain(index, entry->second, isNew, card);
}

std::vector<uint32_t> chainCards(const ContactIndex& index,
                                 const std::unordered_map<std::string, IndexChain>& map,
                                 const std::string& key) {
  std::vector<uint32_t> cards;
  const auto found = map.find(key);
  if (found == map.end()) return cards;
  for (uint32_t link = found->second.first; link != ContactIndex::kNoLink;
       link = index.links[link].next) {
    cards.push_back(index.links[link].card);
  }
  return cards;
}

}  // namespace

std::string phoneDigitsKey(std::string_view text) {
  std::string digits;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
    if (byte < 0x80) {
      if (byte >= '0' && byte <= '9') digits += static_cast<char>(byte);
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      digits += static_cast<char>('0' + u_charDigitValue(c));
    }
  }
  return digits;
}

std::string emailAddressKey(std::string_view address) {
  std::string key;
  if (velloway::text::isAscii(address)) {
    key.assign(address);
    for (char& c : key) c = velloway::text::asciiLower(c);
    return key;
  }
  icu::StringByteSink<std::string> sink(&key);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                         icu::StringPiece(address.data(), static_cast<int32_t>(address.size())),
                         sink, nullptr, status);
  if (U_FAILURE(status)) key.assign(address);
  return key;
}

ContactIndex buildContactIndex(const std::vector<VCard>& cards) {
  ContactIndex index;
  index.byPhoneDigits.reserve(cards.size() * 2);
  index.byEmailAddress.reserve(cards.size());
  index.links.reserve(cards.size() * 2);
  for (size_t position = 0; position < cards.size(); ++position) {
    const auto card = static_cast<uint32_t>(position);
    for (const PhoneNumber& number : cards[position].contact.phoneNumbers) {
      std::string digits = phoneDigitsKey(number.stringValue);
      if (!digits.empty()) add(index, index.byPhoneDigits, std::move(digits), card);
    }
    for (const std::string& address : cards[position].emailAddresses) {
      std::string key = emailAddressKey(velloway::text::trimWhitespaceAndNewlines(address));
      if (!key.empty()) add(index, index.byEmailAddress, std::move(key), card);
    }
  }
  return index;
}

std::vector<uint32_t> cardsMatchingPhoneNumber(const ContactIndex& index,
                                               std::string_view phoneNumber) {
  const std::string digits = phoneDigitsKey(phoneNumber);
  if (digits.empty()) return {};
  return chainCards(index, index.byPhoneDigits, digits);
}

std::vector<uint32_t> cardsMatchingEmailAddress(const ContactIndex& index,
                                                std::string_view emailAddress) {
  return chainCards(index, index.byEmailAddress, emailAddressKey(emailAddress));
}

}  // namespace peerdex::contacts_store
