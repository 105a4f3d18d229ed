#include "peerdex/contacts_store/linux/address_book.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace peerdex::contacts_store {

using velloway::text::storeText;
using velloway::text::textAt;

namespace {

// A record is the card's texts, each after its length in LEB128: the full
// name (its length plus one, 0 when absent), the organisation, the count of
// numbers, then each number.

void appendLength(std::string& record, size_t length) {
  while (length >= 0x80) {
    record += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  record += static_cast<char>(length);
}

void appendText(std::string& record, std::string_view text) {
  appendLength(record, text.size());
  record += text;
}

// Reads what appendLength wrote at the front of `record`, and moves past it.
size_t takeLength(std::string_view& record) {
  size_t length = 0;
  for (int shift = 0; !record.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(record.front());
    record.remove_prefix(1);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return length;
}

std::string takeText(std::string_view& record, size_t length) {
  std::string text(record.substr(0, length));
  record.remove_prefix(text.size());
  return text;
}

}  // namespace

void addCard(AddressBook& book, const VCardFields& card) {
  if (book.cards.size() >= std::numeric_limits<uint32_t>::max()) return;
  std::string& record = book.scratch;
  record.clear();
  appendLength(record, card.formattedFullName ? card.formattedFullName->size() + 1 : 0);
  if (card.formattedFullName) record += *card.formattedFullName;
  appendText(record, card.organizationName);
  appendLength(record, card.phoneNumbers.size());
  for (const std::string_view number : card.phoneNumbers) appendText(record, number);
  if (record.size() > std::numeric_limits<uint32_t>::max()) return;

  const auto position = static_cast<uint32_t>(book.cards.size());
  book.cards.push_back(storeText(book.records, record));
  indexCard(book.index, card, position);
}

void finishAddressBook(AddressBook& book) {
  finishContactIndex(book.index);
  book.scratch = std::string();
  book.cards.shrink_to_fit();  // the room to grow is no longer needed
}

Contact contactAt(const AddressBook& book, size_t position, const ContactKeys& keys) {
  const auto reads = [&keys](ContactKey key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  std::string_view record = textAt(book.records, book.cards[position]);
  Contact contact;
  if (const size_t nameLength = takeLength(record); nameLength > 0) {
    if (reads(ContactKey::fullNameFormatting)) {
      contact.formattedFullName = takeText(record, nameLength - 1);
    } else {
      record.remove_prefix(nameLength - 1);
    }
  }
  const size_t organizationLength = takeLength(record);
  if (reads(ContactKey::organizationName)) {
    contact.organizationName = takeText(record, organizationLength);
  } else {
    record.remove_prefix(organizationLength);
  }
  if (!reads(ContactKey::phoneNumbers)) return contact;
  const size_t numbers = takeLength(record);
  contact.phoneNumbers.reserve(numbers);
  for (size_t i = 0; i < numbers; ++i) {
    contact.phoneNumbers.push_back({takeText(record, takeLength(record))});
  }
  return contact;
}

}  // namespace peerdex::contacts_store
