#include "tests/support/fake_contact_store.h"

#include <algorithm>
#include <chrono>

namespace peerdex::testing {

namespace cs = contacts_store;

FakeCard makeCard(std::string fullName, std::string organization, std::vector<std::string> phones,
                  std::vector<std::string> emails) {
  FakeCard card;
  card.contact.fullName = std::move(fullName);
  card.contact.organizationName = std::move(organization);
  for (std::string& phone : phones)
    card.contact.phoneNumbers.push_back({"mobile", {std::move(phone)}});
  card.emails = std::move(emails);
  return card;
}

FakeContactStore::~FakeContactStore() {
  if (answering_.joinable()) answering_.join();
}

cs::AuthorizationStatus FakeContactStore::authorizationStatusForEntityType(
    cs::EntityType /*entityType*/) const {
  ++statusQueries;
  if (requested_ && statusAfterRequest) return *statusAfterRequest;
  return statusBeforeRequest;
}

void FakeContactStore::requestAccessForEntityType(cs::EntityType /*entityType*/,
                                                  AccessCompletion completion) {
  ++accessRequests;
  requested_ = true;
  // Answer late and from another thread, as a user answering a prompt does.
  answering_ = std::thread([this, completion = std::move(completion)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    completionThread = std::this_thread::get_id();
    completion(accessAnswer, accessError);
  });
}

bool FakeContactStore::enumerateContactsWithFetchRequest(const cs::ContactFetchRequest& request,
                                                         std::optional<cs::StoreError>* error,
                                                         const EnumerationBlock& block) {
  ++enumerations;
  keysFetched.push_back(request.keysToFetch);
  lastRequestUnified = request.unifyResults;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (failEnumerationAfter && i == *failEnumerationAfter) break;
    bool stop = false;
    block(cards[i].contact, stop);
    if (stop) return true;
  }
  if (failEnumerationAfter) {
    *error = cs::StoreError{"enumeration failed"};
    return false;
  }
  return true;
}

std::optional<std::vector<cs::Contact>> FakeContactStore::unifiedContactsMatchingPredicate(
    const cs::Predicate& predicate, const cs::ContactKeys& keysToFetch,
    std::optional<cs::StoreError>* error) {
  queries.push_back(predicate);
  keysFetched.push_back(keysToFetch);
  if (failQueries) {
    *error = cs::StoreError{"query failed"};
    return std::nullopt;
  }
  const auto matches = [&](const FakeCard& card) {
    if (predicate.kind == cs::Predicate::Kind::emailAddress) {
      return std::find(card.emails.begin(), card.emails.end(), predicate.value) !=
             card.emails.end();
    }
    return std::any_of(card.contact.phoneNumbers.begin(), card.contact.phoneNumbers.end(),
                       [&](const cs::LabeledPhoneNumber& entry) {
                         return entry.value.stringValue == predicate.value;
                       });
  };
  std::vector<cs::Contact> found;
  for (const FakeCard& card : cards) {
    if (matches(card)) found.push_back(card.contact);
  }
  return found;
}

}  // namespace peerdex::testing
