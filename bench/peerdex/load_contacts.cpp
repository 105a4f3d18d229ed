// Loads the user's address book through the store, as one `peerdex lookup`
// run does on its first enumeration, and prints what it found: the cost of
// the folder store alone, to set next to io_floor on the same folder.
//
//   XDG_DATA_HOME=/tmp/book load_contacts

#include <cstdio>

#include "peerdex/contacts_store/contact_store.h"

int main() {
  using namespace peerdex::contacts_store;
  const auto store = openUserContactStore();
  unsigned long contacts = 0;
  unsigned long numbers = 0;
  static_cast<void>(store->enumerateContactsWithFetchRequest(
      {{ContactKey::fullNameFormatting, ContactKey::organizationName, ContactKey::phoneNumbers},
       true},
      [&](const Contact& contact) {
        ++contacts;
        numbers += contact.phoneNumbers.size();
      }));
  std::printf("contacts=%lu numbers=%lu\n", contacts, numbers);
  return 0;
}
