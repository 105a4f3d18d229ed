#pragma once

// ICU reports running out of memory like any other failure, and the
// fallback each caller has for a failure (the text as given, no
// conversion, no match) would then give a wrong answer without a sign.
// Both tools end on std::bad_alloc with their documented answer instead.

#include <unicode/utypes.h>

#include <new>

namespace velloway::text {

// Throws std::bad_alloc when `status` says that ICU ran out of memory.
inline void throwIfOutOfMemory(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

}  // namespace velloway::text
