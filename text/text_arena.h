#pragma once

// Texts kept for the whole run, packed into large chunks: a text costs its
// bytes and nothing per text, and the arena never moves what it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velloway::text {

// Where a text stands in its arena.
struct TextRef {
  uint32_t chunk = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct TextArena {
  std::vector<std::unique_ptr<char[]>> chunks;
  size_t used = 0;      // bytes taken in the last chunk
  size_t capacity = 0;  // bytes in the last chunk
};

// Copies `text` into `arena` and says where it stands; `text` must be
// shorter than 4 GiB.
TextRef storeText(TextArena& arena, std::string_view text);

// The text `ref` of `arena`, valid as long as the arena.
std::string_view textAt(const TextArena& arena, TextRef ref);

}  // namespace velloway::text
