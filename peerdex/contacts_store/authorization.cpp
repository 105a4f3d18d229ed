#include "peerdex/contacts_store/authorization.h"

#include <memory>
#include <semaphore>

namespace peerdex::contacts_store {

namespace {

// Shared between the waiting caller and the completion, which may outlive
// the wait if the platform keeps it.
struct PendingAnswer {
  std::counting_semaphore<> answered{0};
  bool granted = false;
};

ContactsAccess accessFor(AuthorizationStatus status, bool grantedByAnswer) {
  return {grantedByAnswer || isContactsAccessGranted(status),
          std::string(contactsAuthStatusName(status))};
}

}  // namespace

std::string_view contactsAuthStatusName(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::notDetermined:
      return "notDetermined";
    case AuthorizationStatus::restricted:
      return "restricted";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::authorized:
      return "authorized";
    case AuthorizationStatus::limited:
      return "limited";
  }
  return "unknown";  // a value the platform may add later, or garbage
}

bool isContactsAccessGranted(AuthorizationStatus status) {
  return status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited;
}

ContactsAccess requestContactsAccess(ContactStore& store) {
  const AuthorizationStatus status = store.authorizationStatusForEntityType(EntityType::contacts);
  if (status != AuthorizationStatus::notDetermined) return accessFor(status, false);

  auto pending = std::make_shared<PendingAnswer>();
  store.requestAccessForEntityType(EntityType::contacts, [pending](bool granted) {
    pending->granted = granted;
    pending->answered.release();
  });
  pending->answered.acquire();

  // The answer alone may lag the system's record, so the status is read
  // again; either one granting access is enough.
  const AuthorizationStatus answered = store.authorizationStatusForEntityType(EntityType::contacts);
  return accessFor(answered, pending->granted);
}

}  // namespace peerdex::contacts_store
