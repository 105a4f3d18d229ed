#pragma once

// A list of plain values that grows at its end and shrinks back: the walk's
// stack of folder listings. It grows by realloc, which the C library
// answers for a large list by moving its pages rather than its bytes
// (mremap): listing a folder of many names writes each page of the list
// once, where doubling a vector writes all that came before again at every
// step, each page on first write costing a page fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace peerdex::contacts_store {

template <typename T>
requires std::is_trivially_copyable_v<T>
struct GrowingList {
  struct Free {
    void operator()(T* block) const { std::free(block); }
  };
  std::unique_ptr<T, Free> values;
  size_t size = 0;
  size_t capacity = 0;

  T* begin() { return values.get(); }
  T* end() { return values.get() + size; }
  const T* begin() const { return values.get(); }
  const T* end() const { return values.get() + size; }
  T& operator[](size_t position) { return values.get()[position]; }
  const T& operator[](size_t position) const { return values.get()[position]; }
};

// Appends the `count` values at `first` to `list`. Throws std::bad_alloc
// when memory runs out.
template <typename T>
void append(GrowingList<T>& list, const T* first, size_t count) {
  if (list.capacity - list.size < count) {
    size_t capacity = list.capacity < 64 ? 64 : list.capacity * 2;
    if (capacity < list.size + count) capacity = list.size + count;
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(list.values.get(), capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(list.values.release());
    list.values.reset(static_cast<T*>(grown));
    list.capacity = capacity;
  }
  if (count > 0) std::memcpy(list.values.get() + list.size, first, count * sizeof(T));
  list.size += count;
}

}  // namespace peerdex::contacts_store
