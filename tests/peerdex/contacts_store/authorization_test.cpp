#include "peerdex/contacts_store/authorization.h"

#include <gtest/gtest.h>

#include "tests/support/fake_contact_store.h"

namespace peerdex::contacts_store {
namespace {

using testing::FakeContactStore;

TEST(ContactsAuthStatus, WordsAndGrants) {
  const std::vector<std::tuple<AuthorizationStatus, const char*, bool>> table = {
      {0, "notDetermined", false}, {1, "restricted", false}, {2, "denied", false},
      {3, "authorized", true},     {4, "limited", true},     {5, "unknown", false},
      {-1, "unknown", false},
  };
  for (const auto& [status, word, granted] : table) {
    EXPECT_EQ(contactsAuthStatusName(status), word) << status;
    EXPECT_EQ(isContactsAccessGranted(status), granted) << status;
  }
}

TEST(RequestContactsAccess, DecidedStatusesNeverAsk) {
  const std::vector<std::tuple<AuthorizationStatus, bool, const char*>> table = {
      {3, true, "authorized"},  {4, true, "limited"},  {2, false, "denied"},
      {1, false, "restricted"}, {5, false, "unknown"}, {-1, false, "unknown"},
  };
  for (const auto& [status, granted, word] : table) {
    FakeContactStore store;
    store.statusBeforeRequest = status;
    const ContactsAccess access = requestContactsAccess(store);
    EXPECT_EQ(access.granted, granted) << status;
    EXPECT_EQ(access.status, word) << status;
    EXPECT_EQ(store.accessRequests, 0) << status;
    EXPECT_EQ(store.statusQueries, 1) << status;
  }
}

TEST(RequestContactsAccess, UndecidedAsksWaitsAndReadsTheStatusAgain) {
  struct Case {
    bool answer;
    bool withError;
    AuthorizationStatus after;
    bool granted;
    const char* word;
  };
  const std::vector<Case> table = {
      {true, false, 3, true, "authorized"},  {true, false, 0, true, "notDetermined"},
      {false, true, 2, false, "denied"},     {false, false, 0, false, "notDetermined"},
      {false, false, 3, true, "authorized"},
  };
  for (const Case& c : table) {
    FakeContactStore store;
    store.statusBeforeRequest = 0;
    store.statusAfterRequest = c.after;
    store.accessAnswer = c.answer;
    if (c.withError) store.accessError = StoreError{"The user declined"};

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
