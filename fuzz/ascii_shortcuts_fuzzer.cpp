// The ASCII shortcuts: nearly every handle, number and address is ASCII,
// and is answered without ICU. On the same ASCII text each shortcut must
// give exactly ICU's answer:
//
// - matching/: normalizePhoneDigits, canonicalLast10, phoneLookupVariants,
//   graphemeClusters and lowercased against their ICU paths (through_icu.h);
// - the folder store's keys: the digit key of a number against ICU's
//   decimal digits and their values, the key of an e-mail address against
//   ICU's default full lower-casing.
//
// Each input is checked twice: made ASCII (the high bit of each byte
// cleared), so every run exercises the shortcuts, and as it came with only
// its first byte made ASCII, so that a shortcut taken on the strength of a
// text's first bytes meets the rest.

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "peerdex/contacts_store/linux/indexing/contact_index.h"
#include "peerdex/matching/phone_normalization.h"
#include "peerdex/matching/through_icu.h"
#include "peerdex/phone_keys/phone_keys.h"
#include "text/unicode_text.h"

namespace {

namespace matching = peerdex::matching;
namespace icu_path = peerdex::matching::through_icu;
using velloway::fuzz::require;

// ICU's decimal digits of `text`, one code point at a time, each as the
// ASCII digit of its value; ill-formed bytes are none.
std::string icuDecimalDigits(std::string_view text) {
  std::string digits;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 point = 0;
    U8_NEXT(text.data(), i, length, point);
    if (point >= 0 && u_charType(point) == U_DECIMAL_DIGIT_NUMBER) {
      digits += static_cast<char>('0' + u_charDigitValue(point));
    }
  }
  return digits;
}

std::string icuLowered(std::string_view text) {
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  require(U_SUCCESS(status), "ICU lower-cases the text");
  return lowered;
}

void checkShortcuts(const std::string& text) {
  require(matching::normalizePhoneDigits(text) == icu_path::normalizePhoneDigits(text),
          "normalizePhoneDigits gives ICU's answer");
  require(matching::canonicalLast10(text) == icu_path::canonicalLast10(text),
          "canonicalLast10 gives ICU's answer");
  require(matching::phoneLookupVariants(text) == icu_path::phoneLookupVariants(text),
          "phoneLookupVariants gives ICU's answer");
  require(velloway::text::graphemeClusters(text) == icu_path::graphemeClusters(text),
          "graphemeClusters gives ICU's answer");
  require(velloway::text::lowercased(text) == icu_path::lowercased(text),
          "lowercased gives ICU's answer");
  require(peerdex::phone_keys::phoneDigitsKey(text) == icuDecimalDigits(text),
          "the digit key of a number is ICU's decimal digits");
  require(peerdex::contacts_store::emailAddressKey(text) == icuLowered(text),
          "the key of an e-mail address is ICU's lower-casing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty()) text[0] = static_cast<char>(text[0] & 0x7F);
  checkShortcuts(text);
  for (char& c : text) c = static_cast<char>(c & 0x7F);
  checkShortcuts(text);
  return 0;
}
