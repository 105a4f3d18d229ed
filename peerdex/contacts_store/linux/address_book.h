#pragma once

// The address book as the folder store holds it for one run: every card as
// one record of its texts in an arena, in store order, and the indexes of
// the store's two queries. No card owns a string or a vector, so the whole
// book costs little more than the texts it keeps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/linux/contact_index.h"
#include "peerdex/contacts_store/linux/vcard_parser.h"
#include "text/text_arena.h"

namespace peerdex::contacts_store {

using velloway::text::TextArena;
using velloway::text::TextRef;

struct AddressBook {
  TextArena records;
  std::vector<TextRef> cards;  // each card's record, in store order
  ContactIndex index;
  std::string scratch;  // a record being put together
};

// Appends `card` to `book` and indexes it. A book holds fewer than 2^32
// cards, each of whose record is shorter than 4 GiB; beyond that cards are
// left out.
void addCard(AddressBook& book, const VCardFields& card);

// Ends the building of `book`: from now on it only answers.
void finishAddressBook(AddressBook& book);

// The card at `position` (less than book.cards.size()) of `book` as a
// contact with the properties of `keys`; the others stay absent or empty.
Contact contactAt(const AddressBook& book, size_t position, const ContactKeys& keys);

}  // namespace peerdex::contacts_store
