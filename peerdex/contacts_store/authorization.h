#pragma once

// Whether the user lets peerdex read Contacts, asking first when the user
// has not decided yet.

#include <string>
#include <string_view>

#include "peerdex/contacts_store/contact_store.h"

namespace peerdex::contacts_store {

// The answer the run keeps: whether contacts may be read, and the status
// word reported as "auth_status".
struct ContactsAccess {
  bool granted = false;
  std::string status;
};

// The status word of `status`: "notDetermined", "restricted", "denied",
// "authorized", "limited", or "unknown" for any other value.
std::string_view contactsAuthStatusName(AuthorizationStatus status);

// True for authorized and limited only.
bool isContactsAccessGranted(AuthorizationStatus status);

// Reads the status and, only when the user has not decided yet, asks
// through `store` and waits without time limit for the answer. Never fails.
ContactsAccess requestContactsAccess(ContactStore& store);

}  // namespace peerdex::contacts_store
