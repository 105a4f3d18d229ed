#pragma once

// The written forms of a phone number: its digit string, its last-ten key
// and the variants under which the store is asked for it. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/phone_keys/phone_keys.h"

namespace peerdex::matching {

// The digits of `handle` when it reads as a phone number: separators
// (white space, "-", "(", ")", ".", "+") removed, refused when two ASCII
// letters then stand together, every other non-digit dropped, 7 to 15
// digits kept as written, and a leading "1" of eleven dropped. Absent when
// refused.
std::optional<std::string> normalizePhoneDigits(std::string_view handle);

// The last ten numeric characters of `phoneText`, or absent when it has
// fewer than ten: the key the folder store is told of, too.
using phone_keys::canonicalLast10;

// `digits` itself and, for ten characters, also "1…", "+1…", "(AAA) EEE-LLLL"
// and "AAA-EEE-LLLL"; no two members equal. Callers must not rely on the
// order.
std::vector<std::string> phoneLookupVariants(std::string_view digits);

}  // namespace peerdex::matching
