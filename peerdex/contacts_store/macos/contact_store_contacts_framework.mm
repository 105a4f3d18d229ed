// The macOS contacts store: the user's Contacts, through the Contacts
// framework. Every framework call that can raise an Objective-C exception
// sits inside @try, and an exception becomes the interface's failure: none
// may unwind into the tool.

#import <Contacts/Contacts.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/macos/contact_conversion.h"

namespace peerdex::contacts_store {

namespace {

// No documented status: reads as unknown, which grants nothing and asks
// nothing.
constexpr auto kStatusUnreadable = static_cast<AuthorizationStatus>(-1);

// Contacts is the only entity type there is.
CNEntityType frameworkEntityType(EntityType /*entityType*/) { return CNEntityTypeContacts; }

// The framework's predicate for `predicate`; nil when its text is no string.
NSPredicate* _Nullable frameworkPredicate(const Predicate& predicate) {
  NSString* value = nsString(predicate.value);
  if (value == nil) return nil;
  switch (predicate.kind) {
    case Predicate::Kind::emailAddress:
      return [CNContact predicateForContactsMatchingEmailAddress:value];
    case Predicate::Kind::phoneNumber:
      break;
  }
  CNPhoneNumber* number = [[CNPhoneNumber alloc] initWithStringValue:value];
  if (number == nil) return nil;
  return [CNContact predicateForContactsMatchingPhoneNumber:number];
}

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

class ContactsFrameworkStore final : public ContactStore {
 public:
  ContactsFrameworkStore() : store_([[CNContactStore alloc] init]) {}

  AuthorizationStatus authorizationStatusForEntityType(EntityType entityType) const override {
    @try {
      return static_cast<AuthorizationStatus>(
          [CNContactStore authorizationStatusForEntityType:frameworkEntityType(entityType)]);
    } @catch (id) {
      return kStatusUnreadable;
    }
  }

  void requestAccessForEntityType(EntityType entityType, AccessCompletion completion) override {
    auto answer = std::make_shared<AccessAnswer>(std::move(completion));
    @try {
      // The framework calls back on a queue of its own. Its error is
      // dropped: the status read after the answer says what is known.
      [store_ requestAccessForEntityType:frameworkEntityType(entityType)
                       completionHandler:^(BOOL granted, NSError* _Nullable) {
                         answer->deliver(granted);
                       }];
    } @catch (id) {
      // No request was made, so no answer will come: refuse now.
      answer->deliver(false);
    }
  }

  bool enumerateContactsWithFetchRequest(const ContactFetchRequest& request,
                                         const EnumerationBlock& block) override {
    const ContactKeys* fetched = &request.keysToFetch;
    const EnumerationBlock* deliver = &block;
    __block bool everyContactRead = true;
    @autoreleasepool {
      @try {
        CNContactFetchRequest* fetch =
            [[CNContactFetchRequest alloc] initWithKeysToFetch:frameworkKeys(request.keysToFetch)];
        fetch.unifyResults = request.unifyResults;
        void (^eachContact)(CNContact*, BOOL*) = ^(CNContact* contact, BOOL* stop) {
          // A pool per contact keeps memory flat however large the store is.
          @autoreleasepool {
            const std::optional<Contact> converted = convertContact(contact, *fetched);
            if (!converted) {
              everyContactRead = false;
              *stop = YES;
              return;
            }
            (*deliver)(*converted);
          }
        };
        const BOOL finished = [store_ enumerateContactsWithFetchRequest:fetch
                                                                  error:nil
                                                             usingBlock:eachContact];
        return finished && everyContactRead;
      } @catch (id) {
        return false;
      }
    }
  }

  std::optional<ContactList> unifiedContactsMatchingPredicate(
      const Predicate& predicate, const ContactKeys& keysToFetch) override {
    // The tool has no run loop to drain autoreleased objects: each call
    // drains its own. The list below holds on to what it still needs.
    @autoreleasepool {
      @try {
        NSPredicate* matching = frameworkPredicate(predicate);
        if (matching == nil) return std::nullopt;
        NSArray<CNContact*>* found =
            [store_ unifiedContactsMatchingPredicate:matching
                                         keysToFetch:frameworkKeys(keysToFetch)
                                               error:nil];
        if (found == nil) return std::nullopt;
        // The list keeps the framework's array and converts a contact when it
        // is read. One that cannot be read reads as a contact with nothing.
        return ContactList{
            found.count, [found](size_t position, const ContactKeys& keysToRead) {
              @autoreleasepool {
                if (position >= found.count) return Contact{};
                return convertContact(found[position], keysToRead).value_or(Contact{});
              }
            }};
      } @catch (id) {
        return std::nullopt;
      }
    }
  }

 private:
  CNContactStore* store_;
};

}  // namespace

std::unique_ptr<ContactStore> openUserContactStore() {
  return std::make_unique<ContactsFrameworkStore>();
}

}  // namespace peerdex::contacts_store
