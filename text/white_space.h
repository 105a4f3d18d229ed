#pragma once

// Unicode white space, the one set every trim of the tools uses: general
// category Z, U+0009 to U+000D and U+0085. (This is exactly the Unicode
// White_Space property; a test holds the two together.)

#include <string_view>

namespace velloway::text {

// `text` (UTF-8) without white space at both ends; the inside is left alone.
// An ill-formed byte counts as a character that is not white space.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// True when `text` (UTF-8) holds a character other than white space.
bool holdsMoreThanWhiteSpace(std::string_view text);

}  // namespace velloway::text
