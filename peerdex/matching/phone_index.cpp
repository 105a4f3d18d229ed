#include "peerdex/matching/phone_index.h"

#include "peerdex/matching/phone_normalization.h"
#include "peerdex/matching/unicode_text.h"

namespace peerdex::matching {

namespace cs = contacts_store;

namespace {

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

const cs::ContactKeys& contactKeys() {
  static const cs::ContactKeys keys{
      cs::descriptorForRequiredKeysForStyle(cs::ContactFormatterStyle::fullName),
      cs::ContactKey::organizationName,
      cs::ContactKey::phoneNumbers,
  };
  return keys;
}

std::optional<std::string> contactDisplayName(const cs::Contact& contact) {
  const std::optional<std::string> formatted =
      cs::stringFromContact(contact, cs::ContactFormatterStyle::fullName);
  if (!formatted) return std::nullopt;
  return nonEmpty(trimWhitespaceAndNewlines(*formatted));
}

Enrichment enrichment(const cs::Contact& contact) {
  return {contactDisplayName(contact),
          nonEmpty(trimWhitespaceAndNewlines(contact.organizationName))};
}

PhoneIndex buildLast10Index(cs::ContactStore& store) {
  PhoneIndex index;
  cs::ContactFetchRequest request{contactKeys()};
  request.unifyResults = true;

  std::optional<cs::StoreError> error;
  // A failure keeps whatever was indexed before it; the error is dropped.
  store.enumerateContactsWithFetchRequest(
      request, &error, [&index](const cs::Contact& contact, bool& /*stop*/) {
        // A contact without numbers adds nothing, whatever its record holds.
        if (contact.phoneNumbers.empty()) return;
        const Enrichment record = enrichment(contact);
        if (!record.display_name && !record.organization) return;
        for (const cs::LabeledPhoneNumber& entry : contact.phoneNumbers) {
          std::optional<std::string> key = canonicalLast10(entry.value.stringValue);
          // The first contact to claim a key keeps it.
          if (key) index.try_emplace(std::move(*key), record);
        }
      });
  return index;
}

}  // namespace peerdex::matching
