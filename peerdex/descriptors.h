#pragma once

// The process's descriptors, made the tool's own before it does anything:
// what the caller left open is the caller's, not a budget to live within.

namespace peerdex {

// Closes every descriptor above standard error that the tool did not open
// and raises the soft limit on open descriptors to the hard one, where the
// platform needs that to read the address book; changes nothing where it
// does not. The parent's descriptors stay open in the parent.
void claimDescriptors();

}  // namespace peerdex
