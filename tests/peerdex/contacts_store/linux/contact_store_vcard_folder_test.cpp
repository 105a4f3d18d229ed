#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/matching/handle_resolution.h"
#include "peerdex/matching/phone_index.h"
#include "tests/peerdex/contacts_store/linux/allocation_counter.h"
#include "tests/peerdex/contacts_store/linux/test_support.h"
#include "tests/support/linux/folder_watch.h"
#include "tests/support/utf16_bytes.h"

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

std::string nameOf(const Contact& contact) { return contact.formattedFullName.value_or(""); }

std::vector<std::string> enumerateNames(ContactStore& store) {
  std::vector<std::string> names;
  const bool succeeded = store.enumerateContactsWithFetchRequest(
      {kKeys, true}, [&names](const Contact& contact) { names.push_back(nameOf(contact)); });
  EXPECT_TRUE(succeeded);
  return names;
}

std::vector<std::string> queryNames(ContactStore& store, const Predicate& predicate) {
  const std::optional<ContactList> contacts =
      store.unifiedContactsMatchingPredicate(predicate, kKeys);
  EXPECT_TRUE(contacts);
  std::vector<std::string> names;
  if (!contacts) return names;
  for (size_t i = 0; i < contacts->count; ++i) {
    names.push_back(nameOf(contacts->contactAt(i, kKeys)));
  }
  return names;
}

// How many times the files of `watch` were opened since the last call: one
// opening of a file is one reading of the folder.
size_t openings(velloway::testing::FolderWatch& watch, const fs::path& file) {
  size_t count = 0;
  for (const std::string& event : watch.events()) count += event == "opened " + file.string();
  return count;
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
  EXPECT_EQ(store->authorizationStatusForEntityType(EntityType::contacts),
            AuthorizationStatus::authorized);
  fs::create_directory(contacts());
  EXPECT_EQ(store->authorizationStatusForEntityType(EntityType::contacts),
            AuthorizationStatus::authorized);
}

TEST_F(VCardFolderStoreTest, DeniedWhenTheFolderMayNotBeRead) {
  writeFile(contacts() / "a.vcf", card("a"));
  fs::permissions(contacts(), fs::perms::none);
  const std::optional<int> result = runUnprivileged(base_.path(), [] {
    const auto store = openUserContactStore();
    if (store->authorizationStatusForEntityType(EntityType::contacts) !=
        AuthorizationStatus::denied) {
      return 1;
    }
    std::promise<bool> answer;
    store->requestAccessForEntityType(EntityType::contacts,
                                      [&answer](bool granted) { answer.set_value(granted); });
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
  std::thread::id thread;
  {
    const auto store = openUserContactStore();
    store->requestAccessForEntityType(EntityType::contacts, [&](bool isGranted) {
      ++calls;
      granted = isGranted;
      thread = std::this_thread::get_id();
      answered.set_value();
    });
    answered.get_future().wait();
  }  // the store ends the answering thread
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(granted);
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

TEST_F(VCardFolderStoreTest, EnumeratesInStoreOrder) {
  writeFile(contacts() / "2.vcf", card("second"));
  writeFile(contacts() / "1.vcf", card("first"));
  writeFile(contacts() / "3.vcf", card("third"));
  const auto store = openUserContactStore();
  EXPECT_EQ(enumerateNames(*store), (std::vector<std::string>{"first", "second", "third"}));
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

  const auto organisation = store->unifiedContactsMatchingPredicate(
      predicateForContactsMatchingPhoneNumber({"555-123-4567"}), kKeys);
  ASSERT_TRUE(organisation && organisation->count == 1);
  const Contact acme = organisation->contactAt(0, kKeys);
  EXPECT_EQ(acme.formattedFullName, std::nullopt);
  EXPECT_EQ(acme.organizationName, "Acme");
  ASSERT_EQ(acme.phoneNumbers.size(), 2u);
  EXPECT_EQ(acme.phoneNumbers[0].stringValue, "555.123.4567");
}

TEST_F(VCardFolderStoreTest, AQueryCostsWhatItsFirstMatchCosts) {
  constexpr size_t kSharing = 20'000;
  std::string cards;
  for (size_t i = 0; i < kSharing; ++i) cards += card(std::to_string(i), "+1 555 010 0000");
  writeFile(contacts() / "shared.vcf", cards);
  const auto store = openUserContactStore();
  const Predicate shared = predicateForContactsMatchingPhoneNumber({"15550100000"});
  ASSERT_TRUE(store->unifiedContactsMatchingPredicate(shared, kKeys));  // reads the folder

  testing::startCountingAllocations();
  const std::optional<ContactList> found = store->unifiedContactsMatchingPredicate(shared, kKeys);
  const std::string first = found ? nameOf(found->contactAt(0, kKeys)) : "";
  EXPECT_LT(testing::stopCountingAllocations(), 1024u) << "a query copies its matches";
  EXPECT_EQ(first, "0");
  ASSERT_TRUE(found && found->count == kSharing);
  EXPECT_EQ(nameOf(found->contactAt(kSharing - 1, kKeys)), std::to_string(kSharing - 1));
}

TEST_F(VCardFolderStoreTest, AContactCostsWhatItsReaderReads) {
  constexpr size_t kNumbers = 20'000;
  std::string big = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big\r\nORG:Many Lines\r\n";
  for (size_t i = 0; i < kNumbers; ++i)
    big += "TEL:+44 20 " + std::to_string(10'000'000 + i) + "\r\n";
  writeFile(contacts() / "big.vcf", big + "END:VCARD\r\n");
  const auto store = openUserContactStore();
  const Predicate first = predicateForContactsMatchingPhoneNumber({"442010000000"});
  const std::optional<ContactList> found = store->unifiedContactsMatchingPredicate(first, kKeys);
  ASSERT_TRUE(found && found->count == 1);

  testing::startCountingAllocations();
  const Contact named =
      found->contactAt(0, {ContactKey::fullNameFormatting, ContactKey::organizationName});
  EXPECT_LT(testing::stopCountingAllocations(), 1024u) << "reading a name converts every number";
  EXPECT_EQ(named.formattedFullName, "Big");
  EXPECT_EQ(named.organizationName, "Many Lines");
  EXPECT_TRUE(named.phoneNumbers.empty());

  const Contact numbered = found->contactAt(0, {ContactKey::phoneNumbers});
  EXPECT_EQ(numbered.formattedFullName, std::nullopt);
  EXPECT_EQ(numbered.organizationName, "");
  ASSERT_EQ(numbered.phoneNumbers.size(), kNumbers);
  EXPECT_EQ(numbered.phoneNumbers.back().stringValue, "+44 20 10019999");
}

// A book that could not be read whole answers nothing: enumeration fails
// without a contact, and queries fail. The status stays what it is.
// A book deeper than the descriptors left to the process cannot be read
// whole: the store says so, and answers no query from the part it read.
TEST_F(VCardFolderStoreTest, FailsWhenTheFolderCannotBeReadWhole) {
  writeFile(contacts() / "a.vcf", card("Ann", "555 123 4567"));
  writeFile(contacts() / "d" / "d" / "d" / "d" / "d" / "d" / "b.vcf", card("Bea", "555 765 4321"));
  const std::optional<int> result = testing::runInChild([] {
    if (!testing::takeDescriptors(3, 6)) return 5;
    const auto store = openUserContactStore();
    size_t delivered = 0;
    if (store->enumerateContactsWithFetchRequest({kKeys, true},
                                                 [&delivered](const Contact&) { ++delivered; })) {
      return 2;
    }
    if (delivered != 0) return 3;
    const Predicate ann = predicateForContactsMatchingPhoneNumber({"5551234567"});
    return store->unifiedContactsMatchingPredicate(ann, kKeys) ? 4 : 0;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0) << "the step that failed";
}

TEST_F(VCardFolderStoreTest, AValueWithoutDigitsIsNoNumberAndCostsNothing) {
  // Empty TEL lines are a few bytes each; kept as numbers, each would cost
  // far more than its bytes, and a book of them would outgrow its budget.
  constexpr size_t kLines = 100'000;
  std::string lines;
  for (size_t i = 0; i < kLines; ++i) lines += i % 2 == 0 ? "TEL:\r\n" : "TEL:n/a\r\n";
  const std::string book =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Many\r\n" + lines + "TEL:+1 555 010 0000\r\nEND:VCARD\r\n";
  writeFile(contacts() / "many.vcf", book);
  const auto store = openUserContactStore();

  testing::startCountingAllocations();
  std::vector<std::vector<std::string>> numbers;
  EXPECT_TRUE(store->enumerateContactsWithFetchRequest({kKeys, true}, [&](const Contact& contact) {
    numbers.emplace_back();
    for (const PhoneNumber& number : contact.phoneNumbers)
      numbers.back().push_back(number.stringValue);
  }));
  // Everything allocated, not only what is held at once, within the
  // budget of 1.5 x the book + 8 MiB.
  EXPECT_LT(testing::stopCountingAllocations(), book.size() * 3 / 2 + (size_t{8} << 20))
      << "digitless values kept";
  EXPECT_EQ(numbers, std::vector<std::vector<std::string>>{{"+1 555 010 0000"}});
}

// A book whose cards write their numbers and addresses in every way the
// reader knows, several cards sharing a number or a last-ten key, and cards
// no handle asks for; and handles of every kind for it.
struct VariedBook {
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::vector<std::string> handles;
};

// 5550100004 in Arabic-Indic digits.
constexpr const char* kArabic5550100004 =
    "\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA0\xD9\xA1\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA0\xD9\xA4";

VariedBook variedBook() {
  VariedBook book;
  const auto add = [&book](std::string name, std::string content) {
    book.files.emplace_back(std::move(name), std::move(content));
  };
  add("01.vcf", card("Ann", "+1 (555) 123-4567") +
                    "BEGIN:VCARD\r\nFN:Bo Shares\r\nTEL:555.123.4567\r\nEND:VCARD\r\n");
  add("02.vcf",
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Cy\r\nTEL;VALUE=uri:tel:+44-20-7946-0958\r\n"
      "EMAIL: Cy@Example.ORG \r\nEND:VCARD\r\n");
  add("03.vcf",
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
      "=FCrgen\r\nTEL;ENCODING=QUOTED-PRINTABLE:555=2E010=2E0001\r\nEND:VCARD\r\n");
  add("04.vcf",
      "BEGIN:VCARD\r\nFN:Di Folded\r\nTEL:555 010\r\n  0002\r\nEMAIL:di\\,x@example.org\r\n"
      "END:VCARD\r\n");
  add("05.vcf", velloway::testing::utf16Bytes(
                    u"BEGIN:VCARD\r\nFN:Ed Sixteen\r\nTEL:555 010 0003\r\nEND:VCARD\r\n", false));
  add("06.vcf",
      "BEGIN:VCARD\r\nFN:Fay Arabic\r\nTEL:\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA0\xD9\xA1\xD9\xA0\xD9\xA0"
      "\xD9\xA0\xD9\xA0\xD9\xA4\r\nEND:VCARD\r\n");
  add("07.vcf", "BEGIN:VCARD\r\nORG:Only An Org\r\nTEL:020 7946 0959\r\nEND:VCARD\r\n" +
                    card("", "+44 20 7946 0959"));
  add("08.vcf", "BEGIN:VCARD\r\nTEL:555 010 0005\r\nEND:VCARD\r\n" + card("Gus", "555 010 0005"));
  add("09.vcf", card("Hal Ext", "+1 555 123 4567 ext. 89") +
                    "BEGIN:VCARD\r\nFN:Ida Twice\r\nTEL:0115 496 0000\r\nTEL:+44 115 496 0000\r\n"
                    "TEL:(555) 010-0006\r\nEND:VCARD\r\n" +
                    card("Jo Later", "555 010 0006"));
  add("10.vcf", card("Kim Short", "555-0100"));
  for (int i = 0; i < 50; ++i) {
    add("filler-" + std::to_string(100 + i) + ".vcf",
        card("Filler " + std::to_string(i), "+1 555 020 " + std::to_string(1000 + i)));
  }
  book.handles = {
      "5551234567",       "(555) 123-4567",     "+44 20 7946 0958", "020 7946 0958",
      "cy@example.org",   " CY@EXAMPLE.ORG",    "5550100001",       "+1 555 010 0002",
      "di,x@example.org", "555 010 0003",       "5550100004",       kArabic5550100004,
      "+44 20 7946 0959", "5550100005",         "5123456789",       "+1 555 123 4567 x89",
      "+44 115 496 0000", "1154960000",         "555-010-0006",     "5550100",
      "555-0100",         "nobody@example.org", "+1 555 999 0000",  "tel:5551234567"};
  return book;
}

// Each handle's record, found as lookup does: the phone index first built
// from one enumeration, then each handle looked up in turn.
std::vector<std::optional<Enrichment>> lookUp(ContactStore& store,
                                              const std::vector<std::string>& handles) {
  const matching::PhoneIndex index = matching::buildLast10Index(store);
  std::vector<std::optional<Enrichment>> found;
  for (const std::string& handle : handles) {
    found.push_back(matching::lookupContact(store, handle, index).record);
  }
  return found;
}

// Told what the run will ask, the store reads only the cards that can
// answer, and answers every handle exactly as the whole book does: the same
// contact by the same query or by the index, the first in store order
// where several share a number or a last-ten key.
TEST_F(VCardFolderStoreTest, ToldWhatTheRunAsksItAnswersAsTheWholeBook) {
  const VariedBook book = variedBook();
  for (const auto& [name, content] : book.files) writeFile(contacts() / name, content);

  const auto whole = openUserContactStore();
  const std::vector<std::optional<Enrichment>> expected = lookUp(*whole, book.handles);
  const auto told = openUserContactStore();
  const std::vector<std::string_view> handles(book.handles.begin(), book.handles.end());
  told->expectRequests(matching::lookupRequests(handles));
  EXPECT_EQ(lookUp(*told, book.handles), expected);

  size_t resolved = 0;
  for (const std::optional<Enrichment>& record : expected) {
    resolved += record && (record->display_name || record->organization) ? 1 : 0;
  }
  EXPECT_GE(resolved, 19u) << resolved << " handles resolved: too few to show anything";
  // No filler card is asked for: none is read, and none delivered.
  EXPECT_LT(enumerateNames(*told).size(), 20u);
  EXPECT_EQ(enumerateNames(*whole).size(), 65u);
}

// A query the store was not told of is still answered, from the whole book,
// read for it: the folder is read twice, once for what was told and once
// whole.
TEST_F(VCardFolderStoreTest, AQueryItWasNotToldOfIsAnsweredFromTheWholeBook) {
  writeFile(contacts() / "a.vcf", card("Ann", "555 010 0001"));
  writeFile(contacts() / "b.vcf",
            "BEGIN:VCARD\r\nFN:Bo\r\nTEL:555 010 0002\r\nEMAIL:bo@example.org\r\nEND:VCARD\r\n");
  velloway::testing::FolderWatch watch({contacts()});
  ASSERT_TRUE(watch.watching());
  const auto store = openUserContactStore();
  store->expectRequests({{"5550100001"}, {}, {"5550100001"}});
  EXPECT_EQ(enumerateNames(*store), std::vector<std::string>{"Ann"});
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingPhoneNumber({"5550100001"})),
            std::vector<std::string>{"Ann"});
  EXPECT_EQ(openings(watch, contacts() / "a.vcf"), 1u);
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingPhoneNumber({"555-010-0002"})),
            std::vector<std::string>{"Bo"});
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingEmailAddress("bo@example.org")),
            std::vector<std::string>{"Bo"});
  EXPECT_EQ(openings(watch, contacts() / "a.vcf"), 1u);
}

// Told after it has read the book, the store has every card already: it
// keeps them, and answers a query it was not told of without reading the
// folder again.
TEST_F(VCardFolderStoreTest, ToldTooLateItKeepsTheWholeBook) {
  writeFile(contacts() / "a.vcf", card("Ann", "555 010 0001"));
  writeFile(contacts() / "b.vcf", card("Bo", "555 010 0002"));
  velloway::testing::FolderWatch watch({contacts()});
  ASSERT_TRUE(watch.watching());
  const auto store = openUserContactStore();
  EXPECT_EQ(enumerateNames(*store), (std::vector<std::string>{"Ann", "Bo"}));
  store->expectRequests({{"5550100001"}, {}, {"5550100001"}});
  EXPECT_EQ(enumerateNames(*store), (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(queryNames(*store, predicateForContactsMatchingPhoneNumber({"555-010-0002"})),
            std::vector<std::string>{"Bo"});
  EXPECT_EQ(openings(watch, contacts() / "a.vcf"), 1u);
}

// Of a contact it delivers, a told store keeps only the numbers with a
// wanted last-ten key, the first under each: a card of many copies of one
// number costs one.
TEST_F(VCardFolderStoreTest, ToldItKeepsOneNumberPerWantedKey) {
  std::string numbers;
  for (int i = 0; i < 1000; ++i) numbers += "TEL:+1 555 010 0001\r\nTEL:555 010 0001\r\n";
  writeFile(contacts() / "a.vcf", "BEGIN:VCARD\r\nFN:Ann\r\n" + numbers +
                                      "TEL:555 010 0002\r\nTEL:555 010 0003\r\nEND:VCARD\r\n");
  const auto store = openUserContactStore();
  store->expectRequests({{}, {}, {"5550100001", "5550100003"}});
  std::vector<std::string> kept;
  EXPECT_TRUE(store->enumerateContactsWithFetchRequest({kKeys, true}, [&](const Contact& contact) {
    for (const PhoneNumber& number : contact.phoneNumbers) kept.push_back(number.stringValue);
  }));
  EXPECT_EQ(kept, (std::vector<std::string>{"+1 555 010 0001", "555 010 0003"}));
}

TEST_F(VCardFolderStoreTest, AnEmptyAddressBookWhenThereIsNoFolder) {
  const auto store = openUserContactStore();
  EXPECT_TRUE(enumerateNames(*store).empty());
  EXPECT_TRUE(queryNames(*store, predicateForContactsMatchingEmailAddress("a@b.c")).empty());
}

}  // namespace
}  // namespace peerdex::contacts_store
