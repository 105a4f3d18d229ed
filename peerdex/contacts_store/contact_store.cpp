#include "peerdex/contacts_store/contact_store.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace peerdex::contacts_store {

bool holdsMoreThanWhiteSpace(std::string_view text) {
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (c < 0 || !u_isUWhiteSpace(c)) return true;
  }
  return false;
}

ContactKey descriptorForRequiredKeysForStyle(ContactFormatterStyle /*style*/) {
  return ContactKey::fullNameFormatting;
}

std::optional<std::string> stringFromContact(const Contact& contact,
                                             ContactFormatterStyle /*style*/) {
  if (holdsMoreThanWhiteSpace(contact.fullName)) return contact.fullName;

  const NameComponents& name = contact.name;
  std::string joined;
  for (const std::string* component :
       {&name.prefix, &name.given, &name.additional, &name.family, &name.suffix}) {
    if (component->empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += *component;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

Predicate predicateForContactsMatchingEmailAddress(std::string_view emailAddress) {
  return {Predicate::Kind::emailAddress, std::string(emailAddress)};
}

Predicate predicateForContactsMatchingPhoneNumber(const PhoneNumber& phoneNumber) {
  return {Predicate::Kind::phoneNumber, phoneNumber.stringValue};
}

}  // namespace peerdex::contacts_store
