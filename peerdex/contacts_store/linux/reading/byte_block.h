#pragma once

// Sixteen bytes of text compared with a byte at once: every line of the
// book is read through these, so a line costs a few steps however long it
// is. SSE2 is part of every x86-64; elsewhere the same is done a byte at a
// time.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace peerdex::contacts_store {

inline constexpr int kByteBlockSize = 16;

#if defined(__SSE2__)

struct ByteBlock {
  __m128i bytes;
};

// The kByteBlockSize bytes at `at`, which must all be readable.
inline ByteBlock loadByteBlock(const char* at) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))};
}

// A mask of the bytes of `block` that are `c`: bit i for byte i.
inline uint32_t bytesEqual(const ByteBlock& block, char c) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block.bytes, _mm_set1_epi8(c))));
}

#else

struct ByteBlock {
  unsigned char bytes[kByteBlockSize];
};

// The kByteBlockSize bytes at `at`, which must all be readable.
inline ByteBlock loadByteBlock(const char* at) {
  ByteBlock block;
  std::memcpy(block.bytes, at, sizeof block.bytes);
  return block;
}

// A mask of the bytes of `block` that are `c`: bit i for byte i.
inline uint32_t bytesEqual(const ByteBlock& block, char c) {
  uint32_t mask = 0;
  for (int i = 0; i < kByteBlockSize; ++i) {
    mask |= static_cast<uint32_t>(block.bytes[i] == static_cast<unsigned char>(c)) << i;
  }
  return mask;
}

#endif

// The bytes from `at` up to `end`, fewer than kByteBlockSize, followed by
// zeros: a text's last bytes, read as a block. A zero is no byte that a
// scan here looks for.
inline ByteBlock loadLastBytes(const char* at, const char* end) {
  char padded[kByteBlockSize] = {};
  std::memcpy(padded, at, static_cast<size_t>(end - at));
  return loadByteBlock(padded);
}

// A mask of the line ends (CR, LF) in `block`.
inline uint32_t lineEndsIn(const ByteBlock& block) {
  return bytesEqual(block, '\r') | bytesEqual(block, '\n');
}

// The first CR or LF from `at` on, or `end` when there is none before it.
inline const char* findLineEnd(const char* at, const char* end) {
  for (; end - at >= kByteBlockSize; at += kByteBlockSize) {
    if (const uint32_t ends = lineEndsIn(loadByteBlock(at)); ends != 0) {
      return at + std::countr_zero(ends);
    }
  }
  if (at == end) return end;
  const uint32_t ends = lineEndsIn(loadLastBytes(at, end));
  return ends != 0 ? at + std::countr_zero(ends) : end;
}

}  // namespace peerdex::contacts_store
