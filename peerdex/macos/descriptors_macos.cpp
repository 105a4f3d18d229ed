// macOS system libraries may hold descriptors before main, and the Contacts
// store opens no folder of its own: nothing to claim.

#include "peerdex/descriptors.h"

namespace peerdex {

void claimDescriptors() {}

}  // namespace peerdex
