// Phone normalisation: the digit string, the last-ten key and the lookup
// variants of any text keep their promises.
//
// A character is one extended grapheme cluster, classified by its first
// code point. A digit followed by combining marks ("5" U+0301, the keycap
// "5" U+FE0F U+20E3) is one digit and keeps its marks; a mark with no base
// before it is a character of its own and no digit. Separators are removed
// before the text is cut into characters, so a mark written after a space
// joins the digit before the space.

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/matching/phone_normalization.h"
#include "text/unicode_text.h"
#include "text/utf8.h"

namespace {

using velloway::fuzz::isValidUtf8;
using velloway::fuzz::require;
using velloway::text::graphemeClusters;

constexpr std::size_t kNational = 10;

bool isDecimalDigit(std::string_view character) {
  const int32_t c = velloway::text::firstCodePoint(character);
  return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

void checkVariants(std::string_view text, std::size_t characters) {
  const std::vector<std::string> variants = peerdex::matching::phoneLookupVariants(text);
  require(std::find(variants.begin(), variants.end(), text) != variants.end(),
          "the variants hold the input");
  require(std::set<std::string>(variants.begin(), variants.end()).size() == variants.size(),
          "the variants have no duplicates");
  require(variants.size() == (characters == kNational ? 5U : 1U),
          "ten characters give five variants, any other number one");
}

void checkDigitString(const std::string& digits) {
  require(isValidUtf8(digits), "the digit string is UTF-8");
  const std::vector<std::string_view> characters = graphemeClusters(digits);
  require(characters.size() >= 7 && characters.size() <= 15,
          "a digit string holds 7 to 15 characters");
  require(!(characters.size() == kNational + 1 && characters.front() == "1"),
          "a digit string never holds 11 characters beginning with 1");
  require(std::all_of(characters.begin(), characters.end(), isDecimalDigit),
          "every character of a digit string is a decimal digit");
  checkVariants(digits, characters.size());

  // Every decimal digit is numeric, so the key is the last ten characters.
  const std::optional<std::string> key = peerdex::matching::canonicalLast10(digits);
  if (characters.size() < kNational) {
    require(!key, "a digit string of fewer than ten characters has no last-ten key");
    return;
  }
  std::string lastTen;
  for (auto c = characters.end() - kNational; c != characters.end(); ++c) lastTen += *c;
  require(key == lastTen, "the last-ten key of a digit string is its last ten characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> digits = peerdex::matching::normalizePhoneDigits(text)) {
    checkDigitString(*digits);
  }

  // Stored numbers and handles are UTF-8; other bytes need only not crash.
  const std::optional<std::string> key = peerdex::matching::canonicalLast10(text);
  const std::vector<std::string> variants = peerdex::matching::phoneLookupVariants(text);
  if (!isValidUtf8(text)) return 0;
  if (key)
    require(graphemeClusters(*key).size() == kNational, "a last-ten key holds ten characters");
  checkVariants(text, graphemeClusters(text).size());
  return 0;
}
