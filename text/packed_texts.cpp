#include "text/packed_texts.h"

namespace velloway::text {

void appendPackedLength(std::string& packed, size_t length) {
  while (length >= 0x80) {
    packed += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  packed += static_cast<char>(length);
}

size_t takePackedLength(std::string_view& packed) {
  size_t length = 0;
  for (int shift = 0; !packed.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(packed.front());
    packed.remove_prefix(1);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return length;
}

void appendPackedText(std::string& packed, std::string_view text) {
  appendPackedLength(packed, text.size());
  packed += text;
}

std::string_view takePackedText(std::string_view& packed) {
  const std::string_view text = packed.substr(0, takePackedLength(packed));
  packed.remove_prefix(text.size());
  return text;
}

}  // namespace velloway::text
