#include "peerdex/contacts_store/contact_store.h"

namespace peerdex::contacts_store {

// Only the full-name style exists.
ContactKey descriptorForRequiredKeysForStyle(ContactFormatterStyle /*style*/) {
  return ContactKey::fullNameFormatting;
}

std::optional<std::string> stringFromContact(const Contact& contact,
                                             ContactFormatterStyle /*style*/) {
  return contact.formattedFullName;
}

Predicate predicateForContactsMatchingEmailAddress(std::string_view emailAddress) {
  return {Predicate::Kind::emailAddress, std::string(emailAddress)};
}

Predicate predicateForContactsMatchingPhoneNumber(const PhoneNumber& phoneNumber) {
  return {Predicate::Kind::phoneNumber, phoneNumber.stringValue};
}

}  // namespace peerdex::contacts_store
