#include "tests/support/failing_memory.h"

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> cxxOutOfMemory{false};
std::atomic<bool> icuOutOfMemory{false};

void* icuAllocate(const void* /*context*/, size_t size) {
  return icuOutOfMemory ? nullptr : std::malloc(size);
}
void* icuReallocate(const void* /*context*/, void* memory, size_t size) {
  return icuOutOfMemory ? nullptr : std::realloc(memory, size);
}
void icuFree(const void* /*context*/, void* memory) { std::free(memory); }

std::atomic<bool>& flagOf(velloway::testing::Allocator allocator) {
  return allocator == velloway::testing::Allocator::cxx ? cxxOutOfMemory : icuOutOfMemory;
}

}  // namespace

void* operator new(size_t size) {
  if (!cxxOutOfMemory) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t /*size*/) noexcept { std::free(memory); }

namespace velloway::testing {

bool routeIcuAllocations() {
  UErrorCode status = U_ZERO_ERROR;
  u_setMemoryFunctions(nullptr, icuAllocate, icuReallocate, icuFree, &status);
  return U_SUCCESS(status);
}

MemoryRunsOut::MemoryRunsOut(Allocator allocator) : allocator_(allocator) {
  flagOf(allocator_) = true;
}
MemoryRunsOut::~MemoryRunsOut() { flagOf(allocator_) = false; }

}  // namespace velloway::testing
