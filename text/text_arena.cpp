#include "text/text_arena.h"

#include <algorithm>
#include <cstring>

namespace velloway::text {

namespace {

// Large enough that chunks are few, small enough that the unused end of the
// last one is little. Only the pages written to take memory.
constexpr size_t kChunkBytes = size_t{1} << 20;

}  // namespace

TextRef storeText(TextArena& arena, std::string_view text) {
  if (arena.chunks.empty() || arena.capacity - arena.used < text.size()) {
    // A text longer than a chunk gets a chunk of its own size.
    arena.capacity = std::max(kChunkBytes, text.size());
    // Left uninitialised, as make_unique_for_overwrite would; libc++ has
    // that only from LLVM 16 on.
    arena.chunks.push_back(std::unique_ptr<char[]>(new char[arena.capacity]));
    arena.used = 0;
  }
  const TextRef ref{static_cast<uint32_t>(arena.chunks.size() - 1),
                    static_cast<uint32_t>(arena.used), static_cast<uint32_t>(text.size())};
  if (!text.empty()) std::memcpy(arena.chunks.back().get() + arena.used, text.data(), text.size());
  arena.used += text.size();
  return ref;
}

std::string_view textAt(const TextArena& arena, TextRef ref) {
  return {arena.chunks[ref.chunk].get() + ref.offset, ref.length};
}

}  // namespace velloway::text
