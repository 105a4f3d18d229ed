#pragma once

// The text operations of matching/ computed through ICU alone, for any
// text. The operations themselves answer ASCII text, nearly every handle
// and number, without ICU, and must give exactly these answers: a test and
// the ascii_shortcuts fuzz target compare the two.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/phone_keys/phone_keys.h"
#include "text/unicode_text.h"

namespace peerdex::matching::through_icu {

// normalizePhoneDigits of `handle` (phone_normalization.h).
std::optional<std::string> normalizePhoneDigits(std::string_view handle);

// canonicalLast10 of `phoneText` (phone_keys.h).
using phone_keys::through_icu::canonicalLast10;

// phoneLookupVariants of `digits` (phone_normalization.h).
std::vector<std::string> phoneLookupVariants(std::string_view digits);

// graphemeClusters and lowercased of `text` (text/unicode_text.h).
using velloway::text::through_icu::graphemeClusters;
using velloway::text::through_icu::lowercased;

}  // namespace peerdex::matching::through_icu
