// The Linux contacts store: the user's folder of vCard files, as vdirsyncer
// and khard keep it.

#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "peerdex/contacts_store/linux/contact_index.h"
#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/linux/vcard_folder.h"
#include "peerdex/contacts_store/linux/vcard_parser.h"

namespace peerdex::contacts_store {

namespace {

constexpr AuthorizationStatus kDenied = 2;
constexpr AuthorizationStatus kAuthorized = 3;

// Linux has no consent system: the folder's permissions decide.
AuthorizationStatus folderAuthorizationStatus() {
  const std::optional<std::string> folder = userContactsFolder();
  if (!folder) return kAuthorized;  // no home, so no address book: an empty one
  return contactsFolderAccess(*folder) == FolderAccess::denied ? kDenied : kAuthorized;
}

struct AddressBook {
  std::vector<VCard> cards;  // in the store's order
  ContactIndex index;
};

AddressBook loadAddressBook() {
  AddressBook book;
  if (const std::optional<std::string> folder = userContactsFolder()) {
    book.cards = readContactsFolder(*folder);
  }
  book.index = buildContactIndex(book.cards);
  return book;
}

class VCardFolderStore final : public ContactStore {
 public:
  VCardFolderStore() = default;
  VCardFolderStore(const VCardFolderStore&) = delete;
  VCardFolderStore& operator=(const VCardFolderStore&) = delete;

  ~VCardFolderStore() override {
    for (std::thread& request : accessRequests_) request.join();
  }

  AuthorizationStatus authorizationStatusForEntityType(EntityType /*entityType*/) const override {
    return folderAuthorizationStatus();
  }

  // Never needed on Linux, where the status is never "not determined"; when
  // asked, answers with the status as it stands, from a thread of its own
  // as the interface promises.
  void requestAccessForEntityType(EntityType /*entityType*/, AccessCompletion completion) override {
    const bool granted = folderAuthorizationStatus() == kAuthorized;
    accessRequests_.emplace_back(
        [granted, completion = std::move(completion)] { completion(granted, std::nullopt); });
  }

  // What could not be read is simply not there, so enumeration never fails.
  // There is nothing to unify in a folder of cards: each card is one
  // contact, and the request's unify flag changes nothing. Every contact
  // carries all of the keys a request can ask for.
  bool enumerateContactsWithFetchRequest(const ContactFetchRequest& /*request*/,
                                         std::optional<StoreError>* /*error*/,
                                         const EnumerationBlock& block) override {
    bool stop = false;
    for (const VCard& card : addressBook().cards) {
      block(card.contact, stop);
      if (stop) break;
    }
    return true;
  }

  std::optional<std::vector<Contact>> unifiedContactsMatchingPredicate(
      const Predicate& predicate, const ContactKeys& /*keysToFetch*/,
      std::optional<StoreError>* /*error*/) override {
    const AddressBook& book = addressBook();
    const std::vector<uint32_t> matches =
        predicate.kind == Predicate::Kind::phoneNumber
            ? cardsMatchingPhoneNumber(book.index, predicate.value)
            : cardsMatchingEmailAddress(book.index, predicate.value);
    std::vector<Contact> contacts;
    contacts.reserve(matches.size());
    for (const uint32_t card : matches) contacts.push_back(book.cards[card].contact);
    return contacts;
  }

 private:
  // The folder is read when the first contact is needed, and only once: the
  // status check and a denied run read no card.
  const AddressBook& addressBook() {
    if (!book_) book_ = loadAddressBook();
    return *book_;
  }

  std::optional<AddressBook> book_;
  std::vector<std::thread> accessRequests_;
};

}  // namespace

std::unique_ptr<ContactStore> openUserContactStore() {
  return std::make_unique<VCardFolderStore>();
}

}  // namespace peerdex::contacts_store
