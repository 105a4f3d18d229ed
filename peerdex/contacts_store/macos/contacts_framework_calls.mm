#include "peerdex/contacts_store/macos/contacts_framework_calls.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "peerdex/contacts_store/macos/contact_conversion.h"

namespace peerdex::contacts_store {

namespace {

// Hands the answer to an access request on exactly once, whether the
// framework delivers it or the request fails before it was made.
class AccessAnswer {
 public:
  explicit AccessAnswer(ContactStore::AccessCompletion completion)
      : completion_(std::move(completion)) {}

  void deliver(bool granted) {
    if (!delivered_.test_and_set()) completion_(granted);
  }

 private:
  ContactStore::AccessCompletion completion_;
  std::atomic_flag delivered_;
};

}  // namespace

NSPredicate* _Nullable frameworkPredicate(const Predicate& predicate) {
  NSString* value = nsString(predicate.value);
  if (value == nil) return nil;
  switch (predicate.kind) {
    case Predicate::Kind::emailAddress:
      break;
    case Predicate::Kind::phoneNumber:
      return phoneNumberPredicate(value);
  }
  @try {
    return [CNContact predicateForContactsMatchingEmailAddress:value];
  } @catch (id) {
    return nil;
  }
}

NSPredicate* _Nullable phoneNumberPredicate(NSString* _Nullable value) {
  @try {
    CNPhoneNumber* number = [[CNPhoneNumber alloc] initWithStringValue:value];
    if (number == nil) return nil;
    return [CNContact predicateForContactsMatchingPhoneNumber:number];
  } @catch (id) {
    return nil;
  }
}

void requestFrameworkAccess(CNContactStore* store, ContactStore::AccessCompletion completion) {
  auto answer = std::make_shared<AccessAnswer>(std::move(completion));
  @try {
    // The framework calls back on a queue of its own. Its error is dropped:
    // the status read after the answer says what is known.
    [store requestAccessForEntityType:CNEntityTypeContacts
                    completionHandler:^(BOOL granted, NSError* _Nullable) {
                      answer->deliver(granted);
                    }];
  } @catch (id) {
    // No answer may come now: refuse, unless the framework answered first.
    answer->deliver(false);
  }
}

EnumerationCallback enumerationCallback(const ContactKeys& fetched,
                                        const ContactStore::EnumerationBlock& deliver) {
  const ContactKeys* keys = &fetched;
  const ContactStore::EnumerationBlock* each = &deliver;
  return ^(CNContact* contact, BOOL* /*stop*/) {
    // A pool per contact keeps memory flat however large the store is.
    @autoreleasepool {
      // One contact the framework cannot hand over says nothing about the
      // others: stopping here would leave every later one out of the index.
      const std::optional<Contact> converted = convertContact(contact, *keys);
      if (converted) (*each)(*converted);
    }
  };
}

}  // namespace peerdex::contacts_store
