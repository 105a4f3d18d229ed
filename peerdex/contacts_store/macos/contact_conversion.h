#pragma once

// How the Contacts framework's values become the store interface's: keys,
// texts and contacts. Objective-C++, for the macOS side only. It stands
// apart from the store so that a test can convert contacts built in memory,
// which needs no permission.

#import <Contacts/Contacts.h>

#include <optional>
#include <string>
#include <string_view>

#include "peerdex/contacts_store/contact_store.h"

namespace peerdex::contacts_store {

// `text` as UTF-8 with every character kept, U+0000 included; a lone
// surrogate, which is no character, becomes U+FFFD. nil gives the empty
// text.
std::string utf8String(NSString* _Nullable text);

// `text` (UTF-8) as a string; nil when it is not well-formed UTF-8.
NSString* _Nullable nsString(std::string_view text);

// The framework's keys and key descriptors for `keys`, in the same order.
NSArray<id<CNKeyDescriptor>>* _Nonnull frameworkKeys(const ContactKeys& keys);

// `contact` as the interface carries it, reading only the properties among
// `fetched` (the framework raises an exception for any other); the rest
// stay absent or empty. Absent when the framework raised one all the same.
std::optional<Contact> convertContact(CNContact* _Nonnull contact, const ContactKeys& fetched);

}  // namespace peerdex::contacts_store
