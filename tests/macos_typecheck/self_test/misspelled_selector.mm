// Must not type-check: the selector lacks its last word. The check reports
// it as an error, or the check is not checking.

#import <Contacts/Contacts.h>

CNAuthorizationStatus contactsStatus() {
  return [CNContactStore authorizationStatusForEntity:CNEntityTypeContacts];
}
