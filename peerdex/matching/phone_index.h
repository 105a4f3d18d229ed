#pragma once

// Every contact's phone numbers keyed by their last ten digits, built from
// one enumeration of the store, and how a contact becomes an Enrichment.

#include <optional>
#include <string>
#include <unordered_map>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/output.h"

namespace peerdex::matching {

// Last-ten key to the record of the first contact holding a number with
// that key.
using PhoneIndex = std::unordered_map<std::string, Enrichment>;

// The properties every fetch of the tool asks for: what the full-name
// formatter needs, the organisation name and the phone numbers. Built on
// first use and never changed.
const contacts_store::ContactKeys& contactKeys();

// `contact`'s formatted full name, trimmed; absent when blank.
std::optional<std::string> contactDisplayName(const contacts_store::Contact& contact);

// `contact`'s display name and trimmed organisation name; either may be
// absent.
Enrichment enrichment(const contacts_store::Contact& contact);

// Enumerates `store` once, unified, and indexes the numbers of every contact
// that has a name or an organisation. A failing enumeration leaves what was
// indexed before it; nothing is reported.
PhoneIndex buildLast10Index(contacts_store::ContactStore& store);

}  // namespace peerdex::matching
