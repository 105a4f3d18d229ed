#pragma once

// Sixteen bytes of text compared with a byte at once: every line of the
// book is read through these, so a line costs a few steps however long it
// is. SSE2 is part of every x86-64; elsewhere the same is done a byte at a
// time.

#include <bit>
#include <cstddef>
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

// A block whose bytes are 0xFF where those of `block` are `c`, 0 elsewhere.
inline ByteBlock equalBytes(const ByteBlock& block, char c) {
  return {_mm_cmpeq_epi8(block.bytes, _mm_set1_epi8(c))};
}

// The bytes of `a` and `b` or-ed.
inline ByteBlock operator|(const ByteBlock& a, const ByteBlock& b) {
  return {_mm_or_si128(a.bytes, b.bytes)};
}

// The bytes of `block` and-ed with `bits`.
inline ByteBlock withBits(const ByteBlock& block, char bits) {
  return {_mm_and_si128(block.bytes, _mm_set1_epi8(bits))};
}

// A mask of the bytes of `flags` (0xFF or 0) that are set: bit i for byte i.
inline uint32_t maskOf(const ByteBlock& flags) {
  return static_cast<uint32_t>(_mm_movemask_epi8(flags.bytes));
}

// The first eight bytes of `block`, as they lie in memory.
inline uint64_t firstWordOf(const ByteBlock& block) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(block.bytes));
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

// A block whose bytes are 0xFF where those of `block` are `c`, 0 elsewhere.
inline ByteBlock equalBytes(const ByteBlock& block, char c) {
  ByteBlock flags;
  for (int i = 0; i < kByteBlockSize; ++i) {
    flags.bytes[i] = block.bytes[i] == static_cast<unsigned char>(c) ? 0xFF : 0;
  }
  return flags;
}

// The bytes of `a` and `b` or-ed.
inline ByteBlock operator|(const ByteBlock& a, const ByteBlock& b) {
  ByteBlock flags;
  for (int i = 0; i < kByteBlockSize; ++i) flags.bytes[i] = a.bytes[i] | b.bytes[i];
  return flags;
}

// The bytes of `block` and-ed with `bits`.
inline ByteBlock withBits(const ByteBlock& block, char bits) {
  ByteBlock result;
  for (int i = 0; i < kByteBlockSize; ++i) {
    result.bytes[i] = block.bytes[i] & static_cast<unsigned char>(bits);
  }
  return result;
}

// A mask of the bytes of `flags` (0xFF or 0) that are set: bit i for byte i.
inline uint32_t maskOf(const ByteBlock& flags) {
  uint32_t mask = 0;
  for (int i = 0; i < kByteBlockSize; ++i) mask |= uint32_t{flags.bytes[i] != 0} << i;
  return mask;
}

// The first eight bytes of `block`, as they lie in memory.
inline uint64_t firstWordOf(const ByteBlock& block) {
  uint64_t word = 0;
  std::memcpy(&word, block.bytes, sizeof word);
  return word;
}

#endif

// A block whose bytes are 0xFF where those of `block` are one of `cs`.
template <char... cs>
inline ByteBlock bytesAmong(const ByteBlock& block) {
  return (equalBytes(block, cs) | ...);
}

// The bytes from `at` up to `end`, fewer than kByteBlockSize, followed by
// zeros: a text's last bytes, read as a block. A zero is no byte that a
// scan here looks for.
inline ByteBlock loadLastBytes(const char* at, const char* end) {
  char padded[kByteBlockSize] = {};
  std::memcpy(padded, at, static_cast<size_t>(end - at));
  return loadByteBlock(padded);
}

// The kByteBlockSize bytes at `at`, or those before `end` followed by zeros
// when fewer lie there.
inline ByteBlock loadBytesBefore(const char* at, const char* end) {
  return end - at >= kByteBlockSize ? loadByteBlock(at) : loadLastBytes(at, end);
}

// The first byte from `at` on that is one of `stops`, or `end` when none
// is before it.
template <char... stops>
inline const char* findFirstOf(const char* at, const char* end) {
  for (; end - at >= kByteBlockSize; at += kByteBlockSize) {
    if (const uint32_t found = maskOf(bytesAmong<stops...>(loadByteBlock(at))); found != 0) {
      return at + std::countr_zero(found);
    }
  }
  if (at == end) return end;
  const uint32_t found = maskOf(bytesAmong<stops...>(loadLastBytes(at, end)));
  return found != 0 ? at + std::countr_zero(found) : end;
}

}  // namespace peerdex::contacts_store
