#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "tests/peerdex/contacts_store/linux/test_support.h"

namespace peerdex::contacts_store {
namespace {

namespace fs = std::filesystem;
using testing::card;
using testing::runUnprivileged;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::writeFile;

const ContactKeys kKeys = {ContactKey::fullNameFormatting, ContactKey::organizationName,
                           ContactKey::phoneNumbers};

std::vector<std::string> enumerateNames(ContactStore& store) {
  std::vector<std::string> names;
  std::optional<StoreError> error;
  const bool succeeded = store.enumerateContactsWithFetchRequest(
      {kKeys, true}, &error,
      [&names](const Contact& contact, bool& /*stop*/) { names.push_back(contact.fullName); });
  EXPECT_TRUE(succeeded);
  EXPECT_FALSE(error);
  return names;
}

std::vector<std::string> queryNames(ContactStore& store, const Predicate& predicate) {
  std::optional<StoreError> error;
  const std::optional<std::vector<Contact>> contacts =
      store.unifiedContactsMatchingPredicate(predicate, kKeys, &error);
  EXPECT_FALSE(error);
  std::vector<std::string> names;
  if (!contacts) return names;
  for (const Contact& contact : *contacts) names.push_back(contact.fullName);
  return names;
}

// The user's data folder is a temporary one for each test.
class VCardFolderStoreTest : public ::testing::Test {
 protected:
  fs::path contacts() const { return base_.path() / "contacts"; }

  TemporaryFolder base_;
  ScopedEnvironment dataHome_{"XDG_DATA_HOME", base_.path().string()};
};

TEST_F(VCardFolderStoreTest, AuthorizedWhenTheFolderIsReadableOrMissing) {
  const auto store = openUserContactStore();
  EXPECT_EQ(store->authorizationStatusForEntityType(EntityType::contacts), 3);
  fs::create_directory(contacts());
  EXPECT_EQ(store->authorizationStatusForEntityType(EntityType::contacts), 3);
}

TEST_F(VCardFolderStoreTest, DeniedWhenTheFolderMayNotBeRead) {
  writeFile(contacts() / "a.vcf", card("a"));
  fs::permissions(contacts(), fs::perms::none);
  const std::optional<int> result = runUnprivileged(base_.path(), [] {
    const auto store = openUserContactStore();
    if (store->authorizationStatusForEntityType(EntityType::contacts) != 2) return 1;
    std::promise<bool> answer;
    store->requestAccessForEntityType(EntityType::contacts,
                                      [&answer](bool granted, std::optional<StoreError> /*error*/) {
                                        answer.set_value(granted);
                                      });
    return answer.get_future().get() ? 2 : 0;
  });
  fs::permissions(contacts(), fs::perms(0755));
  if (!result) GTEST_SKIP() << "cannot run a child process without privileges";
  EXPECT_EQ(*result, 0);
}

TEST_F(VCardFolderStoreTest, AnswersAnAccessRequestOnceOnAnotherThread) {
  fs::create_directory(contacts());
  std::promise<void> answered;
  int calls = 0;
  bool granted = false;
  std::optional<StoreError> error = StoreError{"not called"};
  std::thread::id thread;
  {
    const auto store = openUserContactStore();
    store->requestAccessForEntityType(EntityType::contacts,
                                      [&](bool isGranted, std::optional<StoreError> anError) {
                                        ++calls;
                                        granted = isGranted;
                                        error = std::move(anError);
                                        thread = std::this_thread::get_id();
                                        answered.set_value();
                                      });
    answered.get_future().wait();
  }  // the store ends the answering thread
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(granted);
  EXPECT_FALSE(error);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(VCardFolderStoreTest, ReadsTheFolderOnceWhenTheFirstContactIsNeeded) {
  writeFile(contacts() / "a.vcf", card("before opening"));
  const auto store = openUserContactStore();
  store->authorizationStatusForEntityType(EntityType::contacts);
  writeFile(contacts() / "a.vcf", card("after the status check"));
  EXPECT_EQ(enumerateNames(*store), std::vector<std::string>{"after the status check"});
  writeFile(contacts() / "b.vcf", card("too late"));
  EXPECT_EQ(enumerateNames(*store), std::vector<std::string>{"after the status check"});
}

TEST_F(VCardFolderStoreTest, EnumeratesInStoreOrderUntilStopped) {
  writeFile(contacts() / "2.vcf", card("second"));
  writeFile(contacts() / "1.vcf", card("first"));
  writeFile(contacts() / "3.vcf", card("third"));
  const auto store = openUserContactStore();
  EXPECT_EQ(enumerateNames(*store), (std::vector<std::string>{"first", "second", "third"}));

  std::vector<std::string> seen;
  std::optional<StoreError> error;
  EXPECT_TRUE(store->enumerateContactsWithFetchRequest({kKeys, true}, &error,
                                                       [&seen](const Contact& contact, bool& stop) {
                                                         seen.push_back(contact.fullName);
                                                         stop = seen.size() == 2;
                                                       }));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(VCardFolderStoreTest, AnswersQueriesInStoreOrder) {
  writeFile(contacts() / "a.vcf", card("Ann", "+1 (555) 123-4567"));
  writeFile(contacts() / "b.vcf",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bea\r\nEMAIL: Bea@Example.org\r\nEND:VCARD\r\n");
  writeFile(contacts() / "c" / "c.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\r\nTEL:555.123.4567\r\nTEL:15551234567\r\n"
            "EMAIL:bea@example.org\r\nEND:VCARD\r\n");
  const auto store = openUserContactStore();
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingPhoneNumber({"15551234567"})),
            (std::vector<std::string>{"Ann", ""}));
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingPhoneNumber({"5551234567"})),
            std::vector<std::string>{""});
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingEmailAddress("bea@example.org")),
            (std::vector<std::string>{"Bea", ""}));
  EXPECT_TRUE(queryNames(*store, predicateForContactsMatchingPhoneNumber({"5550000"})).empty());

  std::optional<StoreError> error;
  const auto organisation = store->unifiedContactsMatchingPredicate(
      predicateForContactsMatchingPhoneNumber({"555-123-4567"}), kKeys, &error);
  ASSERT_TRUE(organisation && organisation->size() == 1);
  EXPECT_EQ((*organisation)[0].organizationName, "Acme");
  ASSERT_EQ((*organisation)[0].phoneNumbers.size(), 2u);
  EXPECT_EQ((*organisation)[0].phoneNumbers[0].value.stringValue, "555.123.4567");
}

TEST_F(VCardFolderStoreTest, AnEmptyAddressBookWhenThereIsNoFolder) {
  const auto store = openUserContactStore();
  EXPECT_TRUE(enumerateNames(*store).empty());
  EXPECT_TRUE(queryNames(*store, predicateForContactsMatchingEmailAddress("a@b.c")).empty());
}

}  // namespace
}  // namespace peerdex::contacts_store
