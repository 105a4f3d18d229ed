#pragma once

// Which contact one handle belongs to.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/matching/phone_index.h"
#include "peerdex/output.h"

namespace peerdex::matching {

// What one handle resolved to: the record found, absent when nothing was;
// or that the store failed a query, so that nothing can be said of it.
struct Resolution {
  std::optional<Enrichment> record = std::nullopt;
  bool storeFailed = false;
};

// What lookupContact asks of a store for one handle: one e-mail query, or
// a phone query per lookup variant and then a last-ten key in the phone
// index; nothing for a handle it refuses.
struct HandleRequests {
  std::optional<std::string> emailAddress = {};  // lower-cased
  std::vector<std::string> phoneVariants = {};
  std::optional<std::string> last10Key = {};
};

// What lookupContact asks of a store for `handle`.
HandleRequests handleRequests(std::string_view handle);

// Everything lookupContact asks of a store for all of `handles`: what the
// driver tells the store before the phone index is built. Each handle's
// requests are derived again when it is resolved: held for every handle
// while the book is read, they cost more memory than deriving them twice
// costs time.
contacts_store::ExpectedRequests lookupRequests(std::span<const std::string_view> handles);

// Resolves `handle` against `store`: a handle holding "@" by one e-mail
// query; any other as a phone number, by a query per lookup variant until
// one finds a contact, then by its last-ten key in `phoneIndex`. Stops at
// the first query the store fails.
Resolution lookupContact(contacts_store::ContactStore& store, std::string_view handle,
                         const PhoneIndex& phoneIndex);

// lookupContact of the handle whose requests (handleRequests) are
// `requests`, for a caller that derived them already.
Resolution lookupContact(contacts_store::ContactStore& store, const HandleRequests& requests,
                         const PhoneIndex& phoneIndex);

// The record of the first contact that a query for one of `variants`, tried
// in order, finds; absent when none finds any. Stops at the first query the
// store fails.
Resolution lookupViaPredicates(contacts_store::ContactStore& store,
                               const std::vector<std::string>& variants);

}  // namespace peerdex::matching
