#include "text/write_whole.h"

#include <unistd.h>

#include <cerrno>

namespace velloway::text {

namespace {

// How long to pause before trying again a descriptor that poll cannot
// watch: short beside a person reading a terminal, long beside a spin.
constexpr timespec kUnwatchedPause{0, 10'000'000};

// Whether a write that failed with `error` may succeed once the descriptor
// has room. POSIX allows EWOULDBLOCK to be another value than EAGAIN.
bool waitsForRoom(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `descriptor` takes more bytes, or reports an error or hang-up
// that the next write will fail on. False when even waiting failed.
bool awaitRoom(int descriptor, const RoomWaits& waits) {
  pollfd writable{descriptor, POLLOUT, 0};
  for (;;) {
    if (waits.poll(&writable, 1, -1) >= 0) break;
    if (errno != EINTR) return false;
  }
  // macOS's poll does not watch devices: for a terminal it answers POLLNVAL
  // at once, so waiting on it alone would spin. A pause between tries waits
  // on every kind of descriptor; one that is really closed fails the next
  // write and ends the line there.
  if ((writable.revents & POLLNVAL) != 0) {
    static_cast<void>(waits.sleep(&kUnwatchedPause, nullptr));
  }
  return true;
}

}  // namespace

std::size_t writeWhole(int descriptor, std::string_view bytes, const RoomWaits& waits) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (step > 0) {
      written += static_cast<std::size_t>(step);
    } else if (step < 0 && errno == EINTR) {
      continue;
    } else if (step < 0 && waitsForRoom(errno)) {
      if (!awaitRoom(descriptor, waits)) break;
    } else {
      break;  // failed for good; a write of 0 bytes makes no progress either
    }
  }
  return written;
}

}  // namespace velloway::text
