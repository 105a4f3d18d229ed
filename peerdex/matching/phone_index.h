#pragma once

// Every contact's phone numbers keyed by their last ten digits, built from
// one enumeration of the store, and how a contact becomes an Enrichment.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/output.h"

namespace peerdex::matching {

// Last-ten key to the record of the first contact holding a number with
// that key. Each contact's record is kept once, however many of its numbers
// are keys: a large address book costs one record per contact.
struct PhoneIndex {
  std::unordered_map<std::string, uint32_t> recordOfKey;  // a position in records
  std::vector<Enrichment> records;
};

// The properties every fetch of the tool asks for: what the full-name
// formatter needs, the organisation name and the phone numbers. Built on
// first use and never changed.
const contacts_store::ContactKeys& contactKeys();

// The properties `enrichment` reads: what the full-name formatter needs and
// the organisation name.
const contacts_store::ContactKeys& enrichmentKeys();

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
