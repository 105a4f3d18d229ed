#include "tests/peerdex/contacts_store/linux/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<size_t> allocatedBytes{0};
}  // namespace

void* operator new(size_t size) {
  if (counting) allocatedBytes += size;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }

namespace peerdex::contacts_store::testing {

void startCountingAllocations() {
  allocatedBytes = 0;
  counting = true;
}

size_t stopCountingAllocations() {
  counting = false;
  return allocatedBytes;
}

}  // namespace peerdex::contacts_store::testing
