#pragma once

// UTF-8 checks, by ICU's rules: no overlong forms, no surrogates, nothing
// above U+10FFFF.

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "text/ascii.h"

namespace velloway::text {

// True when `bytes` are well-formed UTF-8 throughout.
inline bool isValidUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return true;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The first code point of `text`, or a negative value when it is empty or
// begins with an ill-formed sequence.
inline int32_t firstCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  int32_t offset = 0;
  UChar32 c = 0;
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), 4));
  U8_NEXT(text.data(), offset, length, c);
  return c;
}

}  // namespace velloway::text
