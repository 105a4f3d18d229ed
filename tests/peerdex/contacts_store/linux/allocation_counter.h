#pragma once

// Counts what the test program asks operator new for, to see what an
// operation costs without timing it. The replacement operators live in
// allocation_counter.cpp, a unit of their own so that no caller inlines them.

#include <cstddef>

namespace peerdex::contacts_store::testing {

// Starts counting from zero.
void startCountingAllocations();

// Stops counting and returns the bytes asked for since the start.
size_t stopCountingAllocations();

}  // namespace peerdex::contacts_store::testing
