#pragma once

// ASCII shortcuts: most texts the tools see are plain ASCII, where a byte is
// a character and the Unicode tables can be skipped.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velloway::text {

// True when every byte of `text` is below 0x80 (the empty text included).
// Every value the readers keep passes here: eight bytes at a time.
inline bool isAscii(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  uint64_t any = 0;
  for (; end - at >= 8; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    any |= word;
  }
  for (; at < end; ++at) any |= static_cast<unsigned char>(*at);
  return (any & 0x8080'8080'8080'8080) == 0;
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
