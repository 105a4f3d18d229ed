#pragma once

// A number that orders texts as their bytes do, for sorts that compare
// mostly by their first bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace velloway::text {

// The first eight bytes of `text`, big-endian and padded with zeros: where
// two texts' heads differ, the texts order byte-wise as their heads do.
constexpr uint64_t orderHead(std::string_view text) {
  uint64_t head = 0;
  if (!std::is_constant_evaluated() && text.size() >= sizeof head) {
    // Most heads are eight whole bytes: one load.
    std::memcpy(&head, text.data(), sizeof head);
    return std::endian::native == std::endian::little ? __builtin_bswap64(head) : head;
  }
  for (size_t i = 0; i < sizeof head; ++i) {
    head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
  }
  return head;
}

}  // namespace velloway::text
