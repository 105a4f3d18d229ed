#pragma once

// The store's calls into the Contacts framework that decide what the store
// answers, each a function of its own so that a test on a Mac reaches it
// without opening the user's store, and so without a permission prompt.
// Objective-C++, for the macOS side only.

#import <Contacts/Contacts.h>

#include "peerdex/contacts_store/contact_store.h"

namespace peerdex::contacts_store {

// The framework's predicate for `predicate`; nil when its text is not
// UTF-8, when the framework makes no phone number of it, or when the
// framework raises.
NSPredicate* _Nullable frameworkPredicate(const Predicate& predicate);

// The framework's predicate for contacts with a number equal to `value`;
// nil when the framework makes no phone number of `value` (it makes none of
// nil) or raises.
NSPredicate* _Nullable phoneNumberPredicate(NSString* _Nullable value);

// Asks `store` for access to contacts and hands the answer to `completion`
// exactly once: the framework's answer, or a refusal when the request raised
// before the framework answered.
void requestFrameworkAccess(CNContactStore* _Nonnull store,
                            ContactStore::AccessCompletion completion);

// The block the framework's enumeration calls once per contact: it converts
// the contact, reading only `fetched`, and hands it to `deliver`. A contact
// that cannot be converted is skipped; the block never stops the
// enumeration. `fetched` and `deliver` must outlive the enumeration.
using EnumerationCallback = void (^)(CNContact* _Nonnull contact, BOOL* _Nonnull stop);
EnumerationCallback _Nonnull enumerationCallback(const ContactKeys& fetched,
                                                 const ContactStore::EnumerationBlock& deliver);

}  // namespace peerdex::contacts_store
