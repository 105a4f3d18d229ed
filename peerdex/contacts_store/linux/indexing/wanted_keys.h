#pragma once

// What a run will look up, from what the store was told it will ask
// (ExpectedRequests), in the forms the store compares: the digits of its
// phone queries, the lower-cased form of its e-mail queries, and the last-ten
// keys of its phone index. A card that holds none of them can answer
// nothing the run asks, and is left unread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/linux/indexing/key_index.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

namespace peerdex::contacts_store {

// Every card's numbers are looked up here, so the usual keys (phone digits
// of up to 19 ASCII digits, last-ten keys of ten ASCII digits) are kept as
// numbers in sorted arrays, found by binary search with no hash to compute,
// and marked in a filter that most numbers, wanted by no one, never pass;
// the other keys, and the e-mail keys, in key indexes (SipHash) used as
// sets, each key filed under 0.
struct WantedKeys {
  std::vector<uint64_t> phoneDigits;  // digitsCode of each, sorted
  std::vector<uint64_t> last10Keys;   // likewise
  // A bit for each code of both, and for each end of each e-mail key (a
  // hash of its last bytes, which the ASCII end of its addresses shares):
  // bit (code * codeMultiplier) >> 48. The multiplier, odd, is drawn
  // afresh for every run, and keys the hash of the ends too: a book can
  // make its values pass the filter only by chance, and then each costs
  // the lookup it would have cost anyway.
  std::vector<uint64_t> codeFilter;
  uint64_t codeMultiplier = 1;
  KeyIndex otherPhoneDigits;
  KeyIndex otherLast10Keys;
  KeyIndex emailAddresses;
  WantedKinds kinds;  // of which values it holds any key
};

// The keys of `requests`.
WantedKeys wantedKeysOf(const ExpectedRequests& requests);

// Whether `predicate` is one of the queries `wanted` was made from, or one
// that matches the same contacts, so that a book read for `wanted` answers
// it as the whole book would.
bool wantsQuery(const WantedKeys& wanted, const Predicate& predicate);

// Whether a card holding the number `number` (a TEL value) can answer a
// query or the phone index: its digits are those of a phone query, or its
// last-ten key is wanted.
bool wantsPhoneNumber(const WantedKeys& wanted, std::string_view number);

// Whether a card holding the address `address` (an EMAIL value) can answer
// an e-mail query; `key` is a buffer that the check reuses.
bool wantsEmailAddress(const WantedKeys& wanted, std::string_view address, std::string& key);

// Where the last-ten key of `number` stands among the wanted ones (fewer
// than wantedLast10Count), or absent when it has none or none that is
// wanted.
std::optional<uint32_t> wantedLast10Position(const WantedKeys& wanted, std::string_view number);

// How many last-ten keys are wanted.
uint32_t wantedLast10Count(const WantedKeys& wanted);

// `digits`, ASCII digits only, as one number that no other such text has:
// 1…1 (as many ones as digits) plus their value. Absent for more than 19
// digits, which do not fit.
std::optional<uint64_t> digitsCode(std::string_view digits);

}  // namespace peerdex::contacts_store
