#pragma once

// Makes memory run out on demand, for the code paths that must answer that
// it did. The C++ allocator and ICU's are both the whole process's, so a
// suite that uses this has an executable of its own.

#include <new>

namespace velloway::testing {

enum class Allocator : unsigned char { cxx, icu };

// Takes over ICU's allocator; call before the suite's first ICU call.
// Returns false when ICU refuses.
bool routeIcuAllocations();

// While it lives, every allocation from `allocator` fails: operator new
// throws std::bad_alloc, ICU's gets no memory.
class MemoryRunsOut {
 public:
  explicit MemoryRunsOut(Allocator allocator);
  ~MemoryRunsOut();
  MemoryRunsOut(const MemoryRunsOut&) = delete;
  MemoryRunsOut& operator=(const MemoryRunsOut&) = delete;

 private:
  Allocator allocator_;
};

// Whether `run` ends in std::bad_alloc while `allocator` has no memory.
template <typename Run>
bool endsOutOfMemory(Allocator allocator, Run run) {
  const MemoryRunsOut scope(allocator);
  try {
    run();
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

}  // namespace velloway::testing
