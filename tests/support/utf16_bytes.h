#pragma once

// UTF-16 file contents for the tests of address books that exporters wrote
// in UTF-16.

#include <string>
#include <string_view>

namespace velloway::testing {

// The bytes of `text` in UTF-16 after a byte-order mark, little-endian when
// `littleEndian`, else big-endian.
inline std::string utf16Bytes(std::u16string_view text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

}  // namespace velloway::testing
