#pragma once

// The one door to the user's contacts. It offers exactly the operations the
// tool uses of the platform's Contacts store, with the same results, so the
// matching code reads as it would against the system framework. The backend
// behind it is chosen by CMake; tests use an in-memory double.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peerdex::contacts_store {

// The kind of entity an authorization is about; only contacts exist here.
enum class EntityType { contacts = 0 };

// A signed status value: 0 notDetermined, 1 restricted, 2 denied,
// 3 authorized, 4 limited; any other value is unknown.
using AuthorizationStatus = long;

// A contact property a fetch asks for.
enum class ContactKey {
  fullNameFormatting,  // what the full-name formatter needs
  organizationName,
  phoneNumbers,
};
using ContactKeys = std::vector<ContactKey>;

enum class ContactFormatterStyle { fullName = 0 };

// The key descriptor the formatter needs for `style`.
ContactKey descriptorForRequiredKeysForStyle(ContactFormatterStyle style);

// A phone number as the user saved it.
struct PhoneNumber {
  std::string stringValue;
};

// One entry of a contact's phone list; the label is never looked at.
struct LabeledPhoneNumber {
  std::string label;
  PhoneNumber value;
};

// The five components of a structured name, any of them possibly empty.
struct NameComponents {
  std::string prefix;
  std::string given;
  std::string additional;
  std::string family;
  std::string suffix;
};

// One (unified) contact, carrying the properties a fetch asked for. All
// texts are valid UTF-8.
struct Contact {
  std::string fullName;                          // the stored full name; may be empty
  NameComponents name;                           // used when the full name is blank
  std::string organizationName;                  // empty when the contact has none
  std::vector<LabeledPhoneNumber> phoneNumbers;  // in stored order
};

// Whether UTF-8 `text` holds a character other than Unicode white space:
// the test a full name must pass to be used by the formatter.
bool holdsMoreThanWhiteSpace(std::string_view text);

// The full-name formatter: `contact`'s full name when it holds more than
// white space, otherwise its name components (prefix, given, additional,
// family, suffix) joined by one space, empty ones skipped; absent when
// neither gives any text.
std::optional<std::string> stringFromContact(const Contact& contact, ContactFormatterStyle style);

// What a store query matches on.
struct Predicate {
  enum class Kind { emailAddress, phoneNumber };
  Kind kind;
  std::string value;
};

// Matches contacts that have `emailAddress` among their e-mail addresses.
Predicate predicateForContactsMatchingEmailAddress(std::string_view emailAddress);

// Matches contacts that have a number equal to `phoneNumber`.
Predicate predicateForContactsMatchingPhoneNumber(const PhoneNumber& phoneNumber);

// A request for every contact, with the given keys.
struct ContactFetchRequest {
  ContactKeys keysToFetch;
  bool unifyResults = false;  // linked cards of one person as one contact
};

// A store failure; the tool drops these, but the layer reports them as the
// platform does.
struct StoreError {
  std::string description;
};

// The contacts store. Its operations block until they have answered, except
// the access request, whose completion runs later on another thread.
class ContactStore {
 public:
  virtual ~ContactStore() = default;

  // The platform answers this at class level: the result never depends on
  // the instance it is asked through. `entityType` is always contacts.
  virtual AuthorizationStatus authorizationStatusForEntityType(EntityType entityType) const = 0;

  // Asks the user for access to `entityType`. `completion` runs exactly once,
  // on a thread other than the caller's, with the answer and an optional
  // error; it may run after this call has returned.
  using AccessCompletion = std::function<void(bool granted, std::optional<StoreError> error)>;
  virtual void requestAccessForEntityType(EntityType entityType, AccessCompletion completion) = 0;

  // Calls `block` synchronously on the calling thread, once per contact of
  // `request`, in the store's order, before returning. Setting the stop flag
  // ends the enumeration early. On failure returns false and sets `*error`.
  using EnumerationBlock = std::function<void(const Contact& contact, bool& stop)>;
  virtual bool enumerateContactsWithFetchRequest(const ContactFetchRequest& request,
                                                 std::optional<StoreError>* error,
                                                 const EnumerationBlock& block) = 0;

  // The unified contacts that `predicate` matches, carrying `keysToFetch`,
  // in the store's order, possibly none. On failure returns absent and sets
  // `*error`.
  virtual std::optional<std::vector<Contact>> unifiedContactsMatchingPredicate(
      const Predicate& predicate, const ContactKeys& keysToFetch,
      std::optional<StoreError>* error) = 0;
};

// Opens the user's own store; defined by the platform backend. Never fails:
// a store with nothing in it is still a store. Opening reads no contact.
std::unique_ptr<ContactStore> openUserContactStore();

}  // namespace peerdex::contacts_store
