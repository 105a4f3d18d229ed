// The Linux contacts store: the user's folder of vCard files, as vdirsyncer
// and khard keep it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/linux/indexing/address_book.h"
#include "peerdex/contacts_store/linux/indexing/wanted_keys.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "peerdex/contacts_store/linux/vcard_folder.h"

namespace peerdex::contacts_store {

namespace {

// Linux has no consent system: the folder's permissions decide.
AuthorizationStatus folderAuthorizationStatus() {
  const std::optional<std::string> folder = userContactsFolder();
  // No home means no address book: an empty one.
  if (!folder) return AuthorizationStatus::authorized;
  return contactsFolderAccess(*folder) == FolderAccess::denied ? AuthorizationStatus::denied
                                                               : AuthorizationStatus::authorized;
}

// The cards of the user's folder: all of them, or with `wanted` only those
// that hold a wanted key, with only the values that do. Absent when the
// folder could not be read whole: a book with cards missing would answer as
// if it were complete.
std::optional<AddressBook> loadAddressBook(const WantedKeys* wanted) {
  AddressBook book;
  if (const std::optional<std::string> folder = userContactsFolder()) {
    const auto take = [&book, wanted](const VCardFields& card) { addCard(book, card, wanted); };
    FolderRead read = FolderRead::whole;
    if (wanted == nullptr) {
      read = readContactsFolder(*folder, take);
    } else {
      const auto wants = [wanted, key = std::string()](VCardValueKind kind,
                                                       std::string_view value) mutable {
        return kind == VCardValueKind::phoneNumber ? wantsPhoneNumber(*wanted, value)
                                                   : wantsEmailAddress(*wanted, value, key);
      };
      read = readContactsFolder(*folder, {take, wants, wanted->kinds});
    }
    if (read == FolderRead::incomplete) return std::nullopt;
  }
  finishAddressBook(book);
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
    const bool granted = folderAuthorizationStatus() == AuthorizationStatus::authorized;
    accessRequests_.emplace_back(
        [granted, completion = std::move(completion)] { completion(granted); });
  }

  // Fails, delivering nothing, when the folder could not be read whole.
  // There is nothing to unify in a folder of cards: each card is one
  // contact, and the request's unify flag changes nothing. Once told what
  // the run will ask, only the cards that can answer are delivered.
  bool enumerateContactsWithFetchRequest(const ContactFetchRequest& request,
                                         const EnumerationBlock& block) override {
    const AddressBook* book = addressBook();
    if (book == nullptr) return false;
    for (size_t position = 0; position < book->cards.size(); ++position) {
      block(contactAt(*book, position, request.keysToFetch));
    }
    return true;
  }

  // The matches stay in the index; a contact is made only when read. A query
  // the store was not told of is answered from the whole book, read then.
  // Absent when the folder could not be read whole.
  std::optional<ContactList> unifiedContactsMatchingPredicate(
      const Predicate& predicate, const ContactKeys& /*keysToFetch*/) override {
    const AddressBook* found =
        !wanted_ || wantsQuery(*wanted_, predicate) ? addressBook() : wholeBook();
    if (found == nullptr) return std::nullopt;
    const AddressBook& book = *found;
    const std::span<const uint32_t> matches =
        predicate.kind == Predicate::Kind::phoneNumber
            ? cardsMatchingPhoneNumber(book.index, predicate.value)
            : cardsMatchingEmailAddress(book.index, predicate.value);
    return ContactList{matches.size(), [&book, first = matches.data()](
                                           size_t position, const ContactKeys& keysToRead) {
                         return contactAt(book, first[position], keysToRead);
                       }};
  }

  // Told before any card is read, the store reads only the cards that hold
  // a key the run will look up; told later, it has read them all already.
  void expectRequests(const ExpectedRequests& requests) override {
    if (!book_.read) wanted_ = wantedKeysOf(requests);
  }

 private:
  // The folder is read when the first contact is needed, and only once: the
  // status check and a denied run read no card. Null when it could not be
  // read whole.
  const AddressBook* addressBook() { return readOnce(book_, wanted_ ? &*wanted_ : nullptr); }

  const AddressBook* wholeBook() { return readOnce(wholeBook_, nullptr); }

  // A book read on first need, and only once.
  struct Book {
    bool read = false;
    std::optional<AddressBook> cards;  // absent when the folder could not be read whole
  };

  static const AddressBook* readOnce(Book& book, const WantedKeys* wanted) {
    if (!book.read) {
      book.cards = loadAddressBook(wanted);
      book.read = true;
    }
    return book.cards ? &*book.cards : nullptr;
  }

  std::optional<WantedKeys> wanted_;
  Book book_;
  Book wholeBook_;  // for a query that was not told
  std::vector<std::thread> accessRequests_;
};

}  // namespace

std::unique_ptr<ContactStore> openUserContactStore() {
  return std::make_unique<VCardFolderStore>();
}

}  // namespace peerdex::contacts_store
