#pragma once

// ASCII shortcuts: most texts the tools see are plain ASCII, where a byte is
// a character and the Unicode tables can be skipped.

#include <string_view>

namespace velloway::text {

// True when every byte of `text` is below 0x80 (the empty text included).
inline bool isAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// `c` upper-cased when it is an ASCII letter; any other byte unchanged.
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `c` lower-cased when it is an ASCII letter; any other byte unchanged.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` equals `upper` (upper case ASCII) ignoring ASCII case.
inline bool equalsIgnoringAsciiCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (asciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

// `text` without spaces and tabs at both ends.
inline std::string_view trimAsciiBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace velloway::text
