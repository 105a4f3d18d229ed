#pragma once

// The keys a phone number is compared by, wherever it is compared: by
// handle resolution and the phone index, and by the address book that is
// told which numbers a run will ask for. Pure functions, one floor below
// both.

#include <optional>
#include <string>
#include <string_view>

namespace peerdex::phone_keys {

// The last ten numeric characters of `phoneText` (the last-ten key), or
// absent when it has fewer than ten.
std::optional<std::string> canonicalLast10(std::string_view phoneText);

// The decimal digits of `text` (of any script, by numeric value) as ASCII
// digits, everything else left out: the digit key a number is filed under.
std::string phoneDigitsKey(std::string_view text);

namespace through_icu {

// canonicalLast10 of `phoneText`, through ICU alone: what the ASCII
// shortcut must equal.
std::optional<std::string> canonicalLast10(std::string_view phoneText);

}  // namespace through_icu

}  // namespace peerdex::phone_keys
