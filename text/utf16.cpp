#include "text/utf16.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <limits>

namespace velloway::text {

namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;

}  // namespace

std::string utf8FromUtf16(std::u16string_view units) {
  if (units.empty()) return {};
  // ICU measures first, then converts into exactly that room; the length
  // it is given keeps every U+0000.
  if (units.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 3)) return {};
  const auto length = static_cast<int32_t>(units.size());
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), length, kReplacementCharacter, nullptr,
                     &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string utf8(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), needed, &needed, units.data(), length, kReplacementCharacter,
                     nullptr, &status);
  if (U_FAILURE(status)) return {};
  return utf8;
}

}  // namespace velloway::text
