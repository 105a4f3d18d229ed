#include "peerdex/phone_keys/phone_keys.h"

#include <unicode/uchar.h>

#include <vector>

#include "text/ascii.h"
#include "text/decimal_digits.h"
#include "text/unicode_text.h"
#include "text/utf8.h"

namespace peerdex::phone_keys {

namespace {

constexpr size_t kNationalDigits = 10;

// A character (one grapheme cluster) is classified by its first code
// point; a digit with combining marks counts as that digit and keeps them.
bool isNumeric(std::string_view character) {
  const int32_t c = velloway::text::firstCodePoint(character);
  return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::optional<std::string> canonicalLast10(std::string_view phoneText) {
  // Every stored number passes through here, and nearly all are ASCII: there
  // each byte is one character (a CR LF pair is one, and not numeric) and the
  // numeric characters are exactly 0 to 9, so no segmentation is needed.
  if (!velloway::text::isAscii(phoneText)) return through_icu::canonicalLast10(phoneText);
  std::string digits;
  for (const char c : phoneText) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() < kNationalDigits) return std::nullopt;
  return digits.substr(digits.size() - kNationalDigits);
}

std::string phoneDigitsKey(std::string_view text) {
  std::string digits;
  velloway::text::appendDecimalDigits(text, digits);
  return digits;
}

namespace through_icu {

std::optional<std::string> canonicalLast10(std::string_view phoneText) {
  std::vector<std::string_view> numerals = velloway::text::graphemeClusters(phoneText);
  std::erase_if(numerals, [](std::string_view character) { return !isNumeric(character); });
  if (numerals.size() < kNationalDigits) return std::nullopt;
  std::string key;
  for (auto numeral = numerals.end() - kNationalDigits; numeral != numerals.end(); ++numeral) {
    key += *numeral;
  }
  return key;
}

}  // namespace through_icu

}  // namespace peerdex::phone_keys
