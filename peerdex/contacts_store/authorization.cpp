#include "peerdex/contacts_store/authorization.h"

#include <memory>
#include <semaphore>

namespace peerdex::contacts_store {

namespace {

constexpr AuthorizationStatus kNotDetermined = 0;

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
    case 0:
      return "notDetermined";
    case 1:
      return "restricted";
    case 2:
      return "denied";
    case 3:
      return "authorized";
    case 4:
      return "limited";
    default:
      return "unknown";
  }
}

bool isContactsAccessGranted(AuthorizationStatus status) { return status == 3 || status == 4; }

ContactsAccess requestContactsAccess(ContactStore& store) {
  const AuthorizationStatus status = store.authorizationStatusForEntityType(EntityType::contacts);
  if (status != kNotDetermined) return accessFor(status, false);

  auto pending = std::make_shared<PendingAnswer>();
  store.requestAccessForEntityType(
      EntityType::contacts, [pending](bool granted, const std::optional<StoreError>& /*error*/) {
        // The error adds nothing: the status read after the wait
        // tells.
        pending->granted = granted;
        pending->answered.release();
      });
  pending->answered.acquire();

  const AuthorizationStatus answered = store.authorizationStatusForEntityType(EntityType::contacts);
  return accessFor(answered, pending->granted);
}

}  // namespace peerdex::contacts_store
