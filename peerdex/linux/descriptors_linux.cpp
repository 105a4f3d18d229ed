// The folder store holds a descriptor for each folder on its way down the
// book, so a caller that leaked descriptors, or left a low soft limit,
// would decide how deep a book can be read. Both are undone here, as is
// usual for a child process, before the tool opens anything. The
// sanitizer runtimes of the test build hold no descriptor by then (strace:
// each file they read at start-up is closed again), and the pipe that
// UndefinedBehaviorSanitizer checks a pointer through is made when needed.

#include <sys/resource.h>
#include <unistd.h>

#include "peerdex/descriptors.h"

namespace peerdex {

void claimDescriptors() {
  rlimit limit{};
  const bool known = getrlimit(RLIMIT_NOFILE, &limit) == 0;
  // glibc 2.36 has close_range, but the kernel may not (before 5.9): then
  // one by one, below the soft limit, where every descriptor the tool would
  // open lies.
  if (close_range(3, ~0U, 0) != 0 && known) {
    const rlim_t end = limit.rlim_cur == RLIM_INFINITY ? 1U << 20 : limit.rlim_cur;
    for (rlim_t descriptor = 3; descriptor < end; ++descriptor) {
      close(static_cast<int>(descriptor));
    }
  }
  if (known && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    static_cast<void>(setrlimit(RLIMIT_NOFILE, &limit));
  }
}

}  // namespace peerdex
