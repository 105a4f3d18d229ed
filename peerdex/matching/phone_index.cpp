#include "peerdex/matching/phone_index.h"

#include "peerdex/matching/phone_normalization.h"
#include "text/white_space.h"

namespace peerdex::matching {

namespace cs = contacts_store;

namespace {

using velloway::text::trimWhitespaceAndNewlines;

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

const cs::ContactKeys& enrichmentKeys() {
  static const cs::ContactKeys keys{
      cs::descriptorForRequiredKeysForStyle(cs::ContactFormatterStyle::fullName),
      cs::ContactKey::organizationName,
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

  // A failure keeps whatever was indexed before it, and is not reported.
  static_cast<void>(
      store.enumerateContactsWithFetchRequest(request, [&index](const cs::Contact& contact) {
        // A contact without numbers adds nothing, whatever its record holds.
        if (contact.phoneNumbers.empty()) return;
        Enrichment record = enrichment(contact);
        if (!record.display_name && !record.organization) return;
        const auto position = static_cast<uint32_t>(index.records.size());
        bool claimed = false;
        for (const cs::PhoneNumber& number : contact.phoneNumbers) {
          std::optional<std::string> key = canonicalLast10(number.stringValue);
          // The first contact to claim a key keeps it.
          if (key) claimed |= index.recordOfKey.try_emplace(std::move(*key), position).second;
        }
        if (claimed) index.records.push_back(std::move(record));
      }));
  return index;
}

}  // namespace peerdex::matching
