// Writing a whole line to a non-blocking descriptor that has no room, with
// the waits answered as different systems answer them.

#include "text/write_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

namespace velloway::text {
namespace {

// A pipe whose write end is non-blocking and already full, as a parent that
// has not read yet hands it down. drain() reads what has arrived; the first
// `filled` bytes of it are the filler.
struct FullPipe {
  std::array<int, 2> ends{-1, -1};
  std::size_t filled = 0;
  std::string received;

  FullPipe() {
    if (pipe(ends.data()) != 0) return;
    for (const int end : ends) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    const std::array<char, 4096> filler{};
    for (ssize_t n; (n = write(ends[1], filler.data(), filler.size())) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
    while (write(ends[1], filler.data(), 1) == 1) ++filled;
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
  ~FullPipe() {
    for (const int end : ends) close(end);
  }

  void drain() {
    std::array<char, 65536> chunk{};
    for (ssize_t n; (n = read(ends[0], chunk.data(), chunk.size())) > 0;) {
      received.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }
};

// What the stand-ins saw. They are plain functions, as the seam holds, so
// they reach the test's pipe through this.
struct Seen {
  FullPipe* pipe = nullptr;
  int polls = 0;
  int pauses = 0;
  bool spun = false;  // poll asked again with no pause between
};
Seen* seen = nullptr;

// A system on which every time limit runs out before room appears: a wait
// with a limit gives up, and only a wait without one lasts until the reader
// has drained the pipe.
int pollWhoseLimitsRunOut(pollfd* descriptors, nfds_t count, int timeoutMs) {
  ++seen->polls;
  if (timeoutMs >= 0) return 0;
  seen->pipe->drain();
  return poll(descriptors, count, timeoutMs);
}

// macOS's poll on a terminal: POLLNVAL at once. A writer that asks again
// without pausing would spin until the reader drains; this lets it finish
// and notes it.
int pollAnsweringInvalid(pollfd* descriptors, nfds_t count, int /*timeoutMs*/) {
  ++seen->polls;
  if (seen->polls > seen->pauses + 1) {
    seen->spun = true;
    seen->pipe->drain();
  }
  for (nfds_t i = 0; i < count; ++i) descriptors[i].revents = POLLNVAL;
  return static_cast<int>(count);
}

// A pause after which the reader has drained the pipe, from the third on.
int pauseThenDrain(const timespec* /*duration*/, timespec* /*left*/) {
  if (++seen->pauses >= 3) seen->pipe->drain();
  return 0;
}

// A line several times a pipe's size, so that it waits for room more than
// once, with no two neighbouring bytes alike.
std::string longLine() {
  std::string line;
  for (int i = 0; line.size() < 200'000; ++i) line += std::to_string(i) + ' ';
  return line + '\n';
}

// Writes `line` into a full pipe with `waits`, and says what the stand-ins
// saw; the reader drains the pipe only when a stand-in says so.
Seen writeIntoFullPipe(const std::string& line, const RoomWaits& waits) {
  FullPipe pipe;
  Seen record{.pipe = &pipe};
  EXPECT_GE(pipe.ends[1], 0);
  EXPECT_GT(pipe.filled, 0U);
  seen = &record;
  EXPECT_EQ(writeWhole(pipe.ends[1], line, waits), line.size());
  seen = nullptr;
  pipe.drain();
  EXPECT_EQ(pipe.received.size(), pipe.filled + line.size());
  EXPECT_TRUE(pipe.received.compare(pipe.filled, std::string::npos, line) == 0)
      << "the line arrived changed";
  record.pipe = nullptr;
  return record;
}

TEST(WriteWhole, WaitsForAPipeWithoutATimeLimit) {
  // Through poll, as ever, and not through the pause meant for descriptors
  // poll cannot watch. A wait with a limit would give up here.
  const Seen record = writeIntoFullPipe(longLine(), {pollWhoseLimitsRunOut, pauseThenDrain});
  EXPECT_GE(record.polls, 3) << "the line is several pipes long";
  EXPECT_EQ(record.pauses, 0);
}

TEST(WriteWhole, PausesBetweenTriesWhenPollCannotWatchTheDescriptor) {
  // macOS's poll answers POLLNVAL for a terminal: each answer is followed by
  // one pause before the next try, never by another poll at once, and the
  // line still arrives whole.
  const Seen record = writeIntoFullPipe(longLine(), {pollAnsweringInvalid, pauseThenDrain});
  EXPECT_FALSE(record.spun) << "asked poll again without pausing";
  EXPECT_GE(record.pauses, 3);
  EXPECT_EQ(record.polls, record.pauses);
}

}  // namespace
}  // namespace velloway::text
