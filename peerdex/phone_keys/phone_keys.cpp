#include "peerdex/phone_keys/phone_keys.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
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

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> canonicalLast10(std::string_view phoneText) {
  // Every stored number passes through here, and nearly all are ASCII: there
  // each byte is one character (a CR LF pair is one, and not numeric) and the
  // numeric characters are exactly 0 to 9, so no segmentation is needed.
  if (!velloway::text::isAscii(phoneText)) return through_icu::canonicalLast10(phoneText);
  // Read from the end: only the last ten digits are kept.
  std::array<char, kNationalDigits> last{};
  size_t found = 0;
  for (size_t i = phoneText.size(); i > 0 && found < last.size(); --i) {
    const char c = phoneText[i - 1];
    if (isAsciiDigit(c)) last[last.size() - ++found] = c;
  }
  if (found < last.size()) return std::nullopt;
  return std::string(last.data(), last.size());
}

std::string phoneDigitsKey(std::string_view text) {
  if (!velloway::text::isAscii(text)) {
    std::string digits;
    velloway::text::appendDecimalDigits(text, digits);
    return digits;
  }
  // In ASCII the decimal digits are 0 to 9, each its own value: the text
  // without the rest.
  std::string digits(text);
  digits.erase(
      std::remove_if(digits.begin(), digits.end(), [](char c) { return !isAsciiDigit(c); }),
      digits.end());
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
