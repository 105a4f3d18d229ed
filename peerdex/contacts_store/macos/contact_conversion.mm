#include "peerdex/contacts_store/macos/contact_conversion.h"

#include <algorithm>
#include <string>

#include "text/utf16.h"

namespace peerdex::contacts_store {

namespace {

bool fetches(const ContactKeys& keys, ContactKey key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

id<CNKeyDescriptor> frameworkKey(ContactKey key) {
  switch (key) {
    case ContactKey::fullNameFormatting:
      return [CNContactFormatter descriptorForRequiredKeysForStyle:CNContactFormatterStyleFullName];
    case ContactKey::organizationName:
      return CNContactOrganizationNameKey;
    case ContactKey::phoneNumbers:
      break;
  }
  return CNContactPhoneNumbersKey;
}

}  // namespace

std::string utf8String(NSString* _Nullable text) {
  if (text == nil) return {};
  static_assert(sizeof(unichar) == sizeof(char16_t), "both are UTF-16 code units");
  const NSUInteger length = text.length;
  std::u16string units(length, u'\0');
  [text getCharacters:reinterpret_cast<unichar*>(units.data()) range:NSMakeRange(0, length)];
  // Through the code units rather than a C string: a C string would end at
  // the first U+0000, and the framework gives none for a lone surrogate.
  return velloway::text::utf8FromUtf16(units);
}

NSString* _Nullable nsString(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.empty() ? "" : text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding];
}

NSArray<id<CNKeyDescriptor>>* frameworkKeys(const ContactKeys& keys) {
  NSMutableArray<id<CNKeyDescriptor>>* descriptors = [NSMutableArray arrayWithCapacity:keys.size()];
  for (const ContactKey key : keys) [descriptors addObject:frameworkKey(key)];
  return descriptors;
}

std::optional<Contact> convertContact(CNContact* contact, const ContactKeys& fetched) {
  @try {
    Contact converted;
    if (fetches(fetched, ContactKey::fullNameFormatting)) {
      NSString* name = [CNContactFormatter stringFromContact:contact
                                                       style:CNContactFormatterStyleFullName];
      if (name != nil) converted.formattedFullName = utf8String(name);
    }
    if (fetches(fetched, ContactKey::organizationName)) {
      converted.organizationName = utf8String(contact.organizationName);
    }
    if (fetches(fetched, ContactKey::phoneNumbers)) {
      NSArray<CNLabeledValue<CNPhoneNumber*>*>* numbers = contact.phoneNumbers;
      converted.phoneNumbers.reserve(numbers.count);
      for (NSUInteger i = 0; i < numbers.count; ++i) {
        converted.phoneNumbers.push_back({utf8String(numbers[i].value.stringValue)});
      }
    }
    return converted;
  } @catch (id) {
    return std::nullopt;
  }
}

}  // namespace peerdex::contacts_store
