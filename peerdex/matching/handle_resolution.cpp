#include "peerdex/matching/handle_resolution.h"

#include "peerdex/matching/phone_normalization.h"
#include "text/unicode_text.h"
#include "text/white_space.h"

namespace peerdex::matching {

namespace cs = contacts_store;

namespace {

// The record of the first contact `predicate` finds. Only what the record
// needs is read of it: a contact may hold any number of numbers.
Resolution firstMatch(cs::ContactStore& store, const cs::Predicate& predicate) {
  const std::optional<cs::ContactList> found =
      store.unifiedContactsMatchingPredicate(predicate, contactKeys());
  if (!found) return {.storeFailed = true};
  if (found->count == 0) return {};
  return {enrichment(found->contactAt(0, enrichmentKeys()))};
}

}  // namespace

HandleRequests handleRequests(std::string_view handle) {
  const std::string_view trimmed = velloway::text::trimWhitespaceAndNewlines(handle);
  if (trimmed.empty()) return {};
  if (trimmed.find('@') != std::string_view::npos)
    return {.emailAddress = velloway::text::lowercased(trimmed)};
  const std::optional<std::string> digits = normalizePhoneDigits(trimmed);
  if (!digits) return {};
  return {.phoneVariants = phoneLookupVariants(*digits), .last10Key = canonicalLast10(*digits)};
}

cs::ExpectedRequests lookupRequests(std::span<const std::string_view> handles) {
  cs::ExpectedRequests expected;
  for (const std::string_view handle : handles) {
    HandleRequests requests = handleRequests(handle);
    if (requests.emailAddress) expected.emailAddresses.push_back(std::move(*requests.emailAddress));
    for (std::string& variant : requests.phoneVariants) {
      expected.phoneNumbers.push_back(std::move(variant));
    }
    if (requests.last10Key) expected.last10Keys.push_back(std::move(*requests.last10Key));
  }
  return expected;
}

Resolution lookupContact(cs::ContactStore& store, std::string_view handle,
                         const PhoneIndex& phoneIndex) {
  return lookupContact(store, handleRequests(handle), phoneIndex);
}

Resolution lookupContact(cs::ContactStore& store, const HandleRequests& requests,
                         const PhoneIndex& phoneIndex) {
  if (requests.emailAddress) {
    return firstMatch(store, cs::predicateForContactsMatchingEmailAddress(*requests.emailAddress));
  }
  Resolution byQuery = lookupViaPredicates(store, requests.phoneVariants);
  if (byQuery.record || byQuery.storeFailed) return byQuery;
  if (!requests.last10Key || phoneIndex.keys.empty()) return {};
  return {recordUnderKey(phoneIndex, *requests.last10Key)};
}

Resolution lookupViaPredicates(cs::ContactStore& store, const std::vector<std::string>& variants) {
  for (const std::string& variant : variants) {
    const cs::PhoneNumber number{variant};
    Resolution found = firstMatch(store, cs::predicateForContactsMatchingPhoneNumber(number));
    // After a failed query, what a later variant finds may not be what the
    // whole book gives: nothing more is asked.
    if (found.record || found.storeFailed) return found;
  }
  return {};
}

}  // namespace peerdex::matching
