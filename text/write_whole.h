#pragma once

// Writing a whole line to a standard stream, whatever mode the caller left
// it in: the tools inherit their descriptors, and a parent that made its own
// pipe non-blocking hands that mode down with it.

#include <poll.h>

#include <cstddef>
#include <ctime>
#include <string_view>

namespace velloway::text {

// What writeWhole waits with while a descriptor has no room: poll(2), and
// nanosleep(2) for the descriptors poll cannot watch. Tests put stand-ins
// here that answer as another system's would.
struct RoomWaits {
  int (*poll)(pollfd* descriptors, nfds_t count, int timeoutMs);
  int (*sleep)(const timespec* duration, timespec* left);
};

inline constexpr RoomWaits kSystemRoomWaits{::poll, ::nanosleep};

// Writes all of `bytes` to `descriptor`, waiting without a time limit while
// a non-blocking descriptor has no room (through `waits`) and going on
// after a signal. Returns how many bytes were written: fewer than
// bytes.size() only when a write failed for good (the reader has gone, the
// file may grow no further, the descriptor is closed). Never allocates.
std::size_t writeWhole(int descriptor, std::string_view bytes,
                       const RoomWaits& waits = kSystemRoomWaits);

}  // namespace velloway::text
