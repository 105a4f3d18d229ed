#include "peerdex/contacts_store/authorization.h"

#include <gtest/gtest.h>

#include "tests/support/fake_contact_store.h"

namespace peerdex::contacts_store {
namespace {

using testing::FakeContactStore;

TEST(ContactsAuthStatus, WordsAndGrants) {
  const std::vector<std::tuple<long, const char*, bool>> table = {
      {0, "notDetermined", false}, {1, "restricted", false}, {2, "denied", false},
      {3, "authorized", true},     {4, "limited", true},     {5, "unknown", false},
      {-1, "unknown", false},
  };
  for (const auto& [value, word, granted] : table) {
    EXPECT_EQ(contactsAuthStatusName(AuthorizationStatus{value}), word) << value;
    EXPECT_EQ(isContactsAccessGranted(AuthorizationStatus{value}), granted) << value;
  }
}

TEST(RequestContactsAccess, DecidedStatusesNeverAsk) {
  const std::vector<std::tuple<long, bool, const char*>> table = {
      {3, true, "authorized"},  {4, true, "limited"},  {2, false, "denied"},
      {1, false, "restricted"}, {5, false, "unknown"}, {-1, false, "unknown"},
  };
  for (const auto& [value, granted, word] : table) {
    FakeContactStore store;
    store.statusBeforeRequest = AuthorizationStatus{value};
    const ContactsAccess access = requestContactsAccess(store);
    EXPECT_EQ(access.granted, granted) << value;
    EXPECT_EQ(access.status, word) << value;
    EXPECT_EQ(store.accessRequests, 0) << value;
    EXPECT_EQ(store.statusQueries, 1) << value;
  }
}

TEST(RequestContactsAccess, UndecidedAsksWaitsAndReadsTheStatusAgain) {
  struct Case {
    bool answer;
    long after;
    bool granted;
    const char* word;
  };
  const std::vector<Case> table = {
      {true, 3, true, "authorized"},  {true, 0, true, "notDetermined"},
      {false, 2, false, "denied"},    {false, 0, false, "notDetermined"},
      {false, 3, true, "authorized"},
  };
  for (const Case& c : table) {
    FakeContactStore store;
    store.statusBeforeRequest = AuthorizationStatus::notDetermined;
    store.statusAfterRequest = AuthorizationStatus{c.after};
    store.accessAnswer = c.answer;

    const ContactsAccess access = requestContactsAccess(store);

    EXPECT_EQ(access.granted, c.granted) << c.word;
    EXPECT_EQ(access.status, c.word);
    EXPECT_EQ(store.accessRequests, 1);
    EXPECT_EQ(store.statusQueries, 2);
    // The answer arrived from elsewhere, and the wait lasted until it did.
    EXPECT_NE(store.completionThread, std::thread::id());
    EXPECT_NE(store.completionThread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace peerdex::contacts_store
