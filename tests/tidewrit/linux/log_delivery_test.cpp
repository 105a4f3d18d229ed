// Delivery to the journal and the syslog socket, against sockets this test
// binds in a temporary folder.

#include "tidewrit/linux/log_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewrit {
namespace {

// One datagram as it arrived, with the descriptor it carried, if any.
struct Datagram {
  std::string bytes;
  int passedFd = -1;
};

class LogDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tidewrit-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    journalPath = (folder / "journal").string();
    syslogPath = (folder / "log").string();
  }

  void TearDown() override {
    for (int fd : openFds) close(fd);
    std::filesystem::remove_all(folder);
  }

  LogSockets sockets() const { return {journalPath.c_str(), syslogPath.c_str()}; }

  // A datagram socket listening at `path`.
  int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    openFds.push_back(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return fd;
  }

  // The next datagram on `fd`, or absent when none comes within a second.
  std::optional<Datagram> receive(int fd, int timeoutMs = 1000) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
    std::string buffer(4 << 20, '\0');
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (size < 0) return std::nullopt;
    Datagram datagram{buffer.substr(0, static_cast<std::size_t>(size))};
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&datagram.passedFd, CMSG_DATA(header), sizeof(int));
        openFds.push_back(datagram.passedFd);
      }
    }
    return datagram;
  }

  std::filesystem::path folder;
  std::string journalPath;
  std::string syslogPath;
  std::vector<int> openFds;
};

// True when `line` is `head`, a "Mmm dd hh:mm:ss " time stamp and `tail`.
bool isSyslogLine(std::string_view line, std::string_view head, std::string_view tail) {
  constexpr std::string_view shape =
      "Aaa _9 99:99:99 ";  // A upper, a lower, 9 digit, _ digit or space
  if (line.size() != head.size() + shape.size() + tail.size()) return false;
  if (!line.starts_with(head) || !line.ends_with(tail)) return false;
  const std::string_view stamp = line.substr(head.size(), shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(stamp[i]);
    const bool fits = shape[i] == 'A'   ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                      : shape[i] == '9' ? std::isdigit(c) != 0
                      : shape[i] == '_' ? c == ' ' || std::isdigit(c) != 0
                                        : c == static_cast<unsigned char>(shape[i]);
    if (!fits) return false;
  }
  return true;
}

const LogEntry entry{"com.velloway.desktop", "Net", "two  spaces, 100% and\na line break", 6};

TEST_F(LogDelivery, JournalGetsTheFourFieldsInOneDatagram) {
  const int journal = listenAt(journalPath);
  const int syslog = listenAt(syslogPath);
  EXPECT_EQ(deliverLogEntry(sockets(), entry), Delivery::journal);
  const std::optional<Datagram> datagram = receive(journal);
  ASSERT_TRUE(datagram);
  using namespace std::string_literals;
  EXPECT_EQ(datagram->bytes,
            "MESSAGE\n\x22\0\0\0\0\0\0\0two  spaces, 100% and\na line break\n"
            "PRIORITY=6\nSYSLOG_IDENTIFIER=com.velloway.desktop\nCATEGORY=Net\n"s);
  EXPECT_EQ(datagram->passedFd, -1);
  EXPECT_FALSE(receive(syslog, 0));
}

TEST_F(LogDelivery, AnEntryTooBigForADatagramTravelsAsASealedMemoryFile) {
  const int journal = listenAt(journalPath);
  const std::string big(2 << 20, 'm');
  EXPECT_EQ(deliverLogEntry(sockets(), {"id", "Net", big, 3}), Delivery::journal);
  const std::optional<Datagram> datagram = receive(journal);
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, "");
  ASSERT_GE(datagram->passedFd, 0);
  const int seals = fcntl(datagram->passedFd, F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  std::string content;
  std::array<char, 65536> chunk{};
  for (ssize_t n; (n = pread(datagram->passedFd, chunk.data(), chunk.size(),
                             static_cast<off_t>(content.size()))) > 0;) {
    content.append(chunk.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(content, "MESSAGE=" + big + "\nPRIORITY=3\nSYSLOG_IDENTIFIER=id\nCATEGORY=Net\n");
}

TEST_F(LogDelivery, WithoutAListeningJournalTheSyslogSocketGetsALine) {
  // A missing socket, one left behind by a journal that has gone, a plain
  // file in its place, and a path too long for a socket address.
  const std::string tooLong = (folder / std::string(200, 'j')).string();
  const auto stale = [&] {
    close(listenAt(journalPath));
    openFds.pop_back();
  };
  const auto plainFile = [&] { std::ofstream(journalPath) << "not a socket"; };
  const std::pair<const char*, std::function<void()>> journals[] = {
      {"missing", [] {}}, {"stale", stale}, {"plain file", plainFile}, {"too long", [] {}}};
  for (const auto& [name, prepare] : journals) {
    SCOPED_TRACE(name);
    std::filesystem::remove(journalPath);
    std::filesystem::remove(syslogPath);
    prepare();
    const int syslog = listenAt(syslogPath);
    LogSockets targets = sockets();
    if (std::string(name) == "too long") targets.journal = tooLong.c_str();
    EXPECT_EQ(deliverLogEntry(targets, entry), Delivery::syslog);
    const std::optional<Datagram> line = receive(syslog);
    ASSERT_TRUE(line);
    EXPECT_TRUE(isSyslogLine(line->bytes, "<14>",
                             "com.velloway.desktop: two  spaces, 100% and\na line break"))
        << line->bytes;
  }
}

TEST_F(LogDelivery, ASyslogLineLongerThanADatagramIsCutToWhatFits) {
  // No journal, and a message of 2 MiB in characters of two bytes behind
  // one of one byte: the syslog socket gets as much as one datagram holds
  // (the socket's send buffer, some 200 KiB by default), cut between two
  // characters, rather than nothing.
  const int syslog = listenAt(syslogPath);
  std::string message = "a";
  for (int i = 0; i < (1 << 20); ++i) message += "\u00e9";
  EXPECT_EQ(deliverLogEntry(sockets(), {"id", "Net", message, 6}), Delivery::syslog);
  const std::optional<Datagram> line = receive(syslog);
  ASSERT_TRUE(line);
  const std::size_t head = line->bytes.find(" id: ");
  ASSERT_NE(head, std::string::npos);
  const std::string kept = line->bytes.substr(head + 5);
  EXPECT_GT(kept.size(), 100'000U);
  EXPECT_LT(kept.size(), message.size());
  EXPECT_EQ(kept, message.substr(0, kept.size()));
  EXPECT_NE(static_cast<unsigned char>(message[kept.size()]) & 0xC0, 0x80)
      << "cut inside a character";
}

// What one delivery answered, and how long it took.
struct Timed {
  Delivery delivery;
  std::chrono::microseconds took;
};

// Delivers `entry` to `targets` again and again in a child process, until
// three deliveries in a row reached no socket or a thousand were made, and
// returns what each delivery answered and how long it took, as the child
// measured it. A delivery that has not ended `limit` after the one before
// it fails the test; its child is killed.
std::vector<Timed> deliverUntilDropped(const LogSockets& targets, std::chrono::milliseconds limit) {
  std::array<int, 2> channel{};
  if (pipe(channel.data()) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    for (int made = 0, dropped = 0; made < 1000 && dropped < 3; ++made) {
      const auto start = std::chrono::steady_clock::now();
      const Delivery delivery = deliverLogEntry(targets, entry);
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      dropped = delivery == Delivery::nowhere ? dropped + 1 : 0;
      const Timed answer{delivery, took};
      if (write(channel[1], &answer, sizeof answer) != sizeof answer) _exit(1);
    }
    _exit(0);
  }
  close(channel[1]);
  std::vector<Timed> answers;
  for (;;) {
    pollfd ready{channel[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) {
      ADD_FAILURE() << "delivery " << answers.size() + 1 << " had not ended after " << limit.count()
                    << " ms";
      kill(child, SIGKILL);
      break;
    }
    Timed answer{};
    if (read(channel[0], &answer, sizeof answer) != sizeof answer) break;
    answers.push_back(answer);
  }
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return answers;
}

TEST_F(LogDelivery, AJournalThatStopsReadingHoldsNoDeliveryUp) {
  // Bound but never read, as a stalled journal: its queue fills after a few
  // datagrams. Each delivery after that waits 100 ms and gives up, writing
  // nothing anywhere, not even to the syslog socket. The wait is the
  // kernel's send time-out, which never ends early; of the three drops the
  // quickest is held to three times the wait, which only a machine that
  // delays all three by 200 ms would miss, and a longer wait would not pass.
  listenAt(journalPath);
  const int syslog = listenAt(syslogPath);
  const std::vector<Timed> answers =
      deliverUntilDropped(sockets(), std::chrono::milliseconds(2000));
  ASSERT_GE(answers.size(), 4U);
  const auto dropped = [](const Timed& answer) { return answer.delivery == Delivery::nowhere; };
  const auto firstDropped = std::find_if(answers.begin(), answers.end(), dropped);
  EXPECT_GT(firstDropped - answers.begin(), 0) << "the journal took no entry at all";
  EXPECT_TRUE(std::all_of(answers.begin(), firstDropped, [](const Timed& answer) {
    return answer.delivery == Delivery::journal;
  }));
  EXPECT_TRUE(std::all_of(firstDropped, answers.end(), dropped));
  std::vector<std::chrono::microseconds> drops;
  for (auto answer = firstDropped; answer != answers.end(); ++answer) drops.push_back(answer->took);
  ASSERT_FALSE(drops.empty());
  const auto [quickest, slowest] = std::minmax_element(drops.begin(), drops.end());
  EXPECT_GE(*quickest, std::chrono::milliseconds(95)) << "gave up without waiting";
  EXPECT_LE(*quickest, std::chrono::milliseconds(300))
      << "the quickest of " << drops.size() << " drops took " << quickest->count()
      << " us, the slowest " << slowest->count() << " us";
  EXPECT_FALSE(receive(syslog, 0));
}

TEST_F(LogDelivery, WithNeitherSocketTheEntryIsDropped) {
  EXPECT_EQ(deliverLogEntry(sockets(), entry), Delivery::nowhere);
}

}  // namespace
}  // namespace tidewrit
