#include "peerdex/matching/handle_resolution.h"

#include "peerdex/matching/phone_normalization.h"
#include "peerdex/matching/unicode_text.h"
#include "text/white_space.h"

namespace peerdex::matching {

namespace cs = contacts_store;

namespace {

// The record of the first contact `predicate` finds; failures count as
// finding no one. Only what the record needs is read of it: a contact may
// hold any number of numbers.
std::optional<Enrichment> firstMatch(cs::ContactStore& store, const cs::Predicate& predicate) {
  const std::optional<cs::ContactList> found =
      store.unifiedContactsMatchingPredicate(predicate, contactKeys());
  if (!found || found->count == 0) return std::nullopt;
  return enrichment(found->contactAt(0, enrichmentKeys()));
}

}  // namespace

std::optional<Enrichment> lookupContact(cs::ContactStore& store, std::string_view handle,
                                        const PhoneIndex& phoneIndex) {
  const std::string_view trimmed = velloway::text::trimWhitespaceAndNewlines(handle);
  if (trimmed.empty()) return std::nullopt;

  if (trimmed.find('@') != std::string_view::npos) {
    return firstMatch(store, cs::predicateForContactsMatchingEmailAddress(lowercased(trimmed)));
  }

  const std::optional<std::string> digits = normalizePhoneDigits(trimmed);
  if (!digits) return std::nullopt;
  if (std::optional<Enrichment> found = lookupViaPredicates(store, phoneLookupVariants(*digits))) {
    return found;
  }
  const std::optional<std::string> key = canonicalLast10(*digits);
  if (!key || phoneIndex.keys.empty()) return std::nullopt;
  return recordUnderKey(phoneIndex, *key);
}

std::optional<Enrichment> lookupViaPredicates(cs::ContactStore& store,
                                              const std::vector<std::string>& variants) {
  for (const std::string& variant : variants) {
    const cs::PhoneNumber number{variant};
    if (std::optional<Enrichment> found =
            firstMatch(store, cs::predicateForContactsMatchingPhoneNumber(number))) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace peerdex::matching
