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
    if (static_cast<unsigned char>(bytes[static_cast<size_t>(i)]) < 0x80) {
      ++i;  // most bytes even of a text that is not all ASCII
      continue;
    }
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

// `text` without the character its end leaves incomplete, when it does: a
// lead byte followed by fewer continuation bytes than it announces, as a
// cut at a byte count leaves it. Anything else stays, ill-formed or not.
inline std::string_view withoutIncompleteLastCharacter(std::string_view text) {
  size_t lead = text.size();
  while (lead > 0 && text.size() - lead < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  if (lead == 0) return text;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const size_t announced = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  return text.size() - lead < announced ? text.substr(0, lead - 1) : text;
}

}  // namespace velloway::text
