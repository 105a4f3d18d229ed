#include "peerdex/matching/phone_index.h"

#include <algorithm>

#include "peerdex/matching/phone_normalization.h"
#include "text/order_head.h"
#include "text/white_space.h"

namespace peerdex::matching {

namespace cs = contacts_store;

namespace {

using velloway::text::trimWhitespaceAndNewlines;

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string_view textOf(const PhoneIndex& index, const PhoneIndex::Key& key) {
  return velloway::text::textAt(index.keyTexts, key.text);
}

// Orders keys by their bytes; the heads decide unless they are equal.
int compareKeys(const PhoneIndex& index, const PhoneIndex::Key& a, const PhoneIndex::Key& b) {
  if (a.head != b.head) return a.head < b.head ? -1 : 1;
  return textOf(index, a).compare(textOf(index, b));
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

void addToPhoneIndex(PhoneIndex& index, const Enrichment& record,
                     const std::vector<std::string>& keys) {
  const auto position = static_cast<uint32_t>(index.records.size());
  std::string texts = record.display_name.value_or("");
  const auto nameLength = static_cast<uint32_t>(texts.size());
  texts += record.organization.value_or("");
  index.records.push_back({velloway::text::storeText(index.recordTexts, texts), nameLength});
  for (const std::string& key : keys) {
    index.keys.push_back(
        {velloway::text::orderHead(key), velloway::text::storeText(index.keyTexts, key), position});
  }
}

void finishPhoneIndex(PhoneIndex& index) {
  // In key order, and for each key the first record added first: the first
  // contact to claim a key keeps it.
  std::sort(index.keys.begin(), index.keys.end(),
            [&index](const PhoneIndex::Key& a, const PhoneIndex::Key& b) {
              const int order = compareKeys(index, a, b);
              return order != 0 ? order < 0 : a.record < b.record;
            });
  const auto end = std::unique(index.keys.begin(), index.keys.end(),
                               [&index](const PhoneIndex::Key& a, const PhoneIndex::Key& b) {
                                 return compareKeys(index, a, b) == 0;
                               });
  index.keys.erase(end, index.keys.end());
}

Enrichment recordAt(const PhoneIndex& index, uint32_t position) {
  const PhoneIndex::Record& record = index.records[position];
  const std::string_view texts = velloway::text::textAt(index.recordTexts, record.texts);
  return {nonEmpty(texts.substr(0, record.nameLength)), nonEmpty(texts.substr(record.nameLength))};
}

std::optional<Enrichment> recordUnderKey(const PhoneIndex& index, std::string_view key) {
  const uint64_t head = velloway::text::orderHead(key);
  const auto found =
      std::lower_bound(index.keys.begin(), index.keys.end(), key,
                       [&index, head](const PhoneIndex::Key& entry, std::string_view wanted) {
                         if (entry.head != head) return entry.head < head;
                         return textOf(index, entry) < wanted;
                       });
  if (found == index.keys.end() || found->head != head || textOf(index, *found) != key) {
    return std::nullopt;
  }
  return recordAt(index, found->record);
}

PhoneIndex buildLast10Index(cs::ContactStore& store) {
  PhoneIndex index;
  cs::ContactFetchRequest request{contactKeys()};
  request.unifyResults = true;

  std::vector<std::string> keys;
  // A failure keeps whatever was indexed before it.
  index.storeFailed = !store.enumerateContactsWithFetchRequest(
      request, [&index, &keys](const cs::Contact& contact) {
        // A contact without numbers adds nothing, whatever its record holds.
        if (contact.phoneNumbers.empty()) return;
        const Enrichment record = enrichment(contact);
        if (!record.display_name && !record.organization) return;
        keys.clear();
        for (const cs::PhoneNumber& number : contact.phoneNumbers) {
          if (std::optional<std::string> key = canonicalLast10(number.stringValue)) {
            keys.push_back(std::move(*key));
          }
        }
        if (!keys.empty()) addToPhoneIndex(index, record, keys);
      });
  finishPhoneIndex(index);
  return index;
}

}  // namespace peerdex::matching
