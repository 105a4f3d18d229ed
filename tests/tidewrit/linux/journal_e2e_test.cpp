// The built tool against a real systemd journal: what it writes is read back
// with journalctl by its fields.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tidewrit/app_identifier.h"

namespace tidewrit {
namespace {

using velloway::testing::ChildResult;
using velloway::testing::runChild;

constexpr char journalSocket[] = "/run/systemd/journal/socket";

// Why the journal cannot be used here, or empty when it can.
std::string journalMissing() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, journalSocket, sizeof address.sun_path - 1);
  const bool listens =
      fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  if (!listens) {
    return std::string("no journal listens at ") + journalSocket +
           " (under ctest the tidewrit.journal.start fixture starts systemd-journald when it can)";
  }
  const ChildResult version = runChild({"journalctl", "--version"});
  if (!version.exited || version.exitStatus != 0) return "journalctl cannot be run";
  return {};
}

// A category no other run has used, in mixed case.
std::string uniqueCategory() {
  static int counter = 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  return "TideWrit-E2E-" + std::to_string(getpid()) + "-" + std::to_string(now) + "-" +
         std::to_string(++counter);
}

// A journal field as journalctl prints it: a string, or an array of byte
// values when the value is not printable UTF-8.
std::string fieldBytes(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string bytes;
  if (value.is_array()) {
    for (const auto& byte : value) bytes += static_cast<char>(byte.get<int>());
  }
  return bytes;
}

// The entries of `category`, parsed from journalctl's JSON output.
std::vector<nlohmann::json> entriesOf(const std::string& category) {
  runChild({"journalctl", "--sync"});
  const ChildResult query =
      runChild({"journalctl", "--all", "--no-pager", "-o", "json", "CATEGORY=" + category});
  std::vector<nlohmann::json> entries;
  std::size_t start = 0;
  const std::string& text = query.standardOutput;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) entries.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return entries;
}

// Waits up to `attempts` tenths of a second for the journal to show an entry
// of `category`.
std::vector<nlohmann::json> awaitEntriesOf(const std::string& category, int attempts = 50) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::vector<nlohmann::json> entries = entriesOf(category);
    if (!entries.empty()) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

class JournalEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skipReason = journalMissing();
    if (skipReason.empty()) skipReason = entriesUnreadable();
  }
  void SetUp() override {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  }

  // Runs the built tool with `arguments` after the program name.
  static ChildResult tidewrit(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{TIDEWRIT_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, {.environment = environment});
  }

  // Why entries written here cannot be read back, or empty when one can: a
  // user outside the journal's reader group writes entries but sees none.
  static std::string entriesUnreadable() {
    const std::string category = uniqueCategory();
    const ChildResult run = tidewrit({category, "info", "probe"});
    if (!run.exited || run.exitStatus != 0) return "tidewrit did not run";
    // journalctl --sync makes a written entry visible at once; two seconds
    // leave room for a slow machine.
    if (!awaitEntriesOf(category, 20).empty()) return {};
    return "an entry written to the journal cannot be read back by user " +
           std::to_string(geteuid()) +
           " (journalctl shows none; a user outside the systemd-journal group sees only "
           "its own)";
  }

  static inline std::string skipReason;
};

struct MessageCase {
  const char* name;
  std::vector<std::string> words;
  std::string message;
};

TEST_F(JournalEndToEnd, EntryHoldsTheMessageByteForByteUnderTheSubsystemAndCategory) {
  const std::string large(100'000, 'x');
  const MessageCase cases[] = {
      {"spaces", {"two  spaces", " and", "ends "}, "two  spaces  and ends "},
      {"percent", {"100%", "%s", "%n%{public}s"}, "100% %s %n%{public}s"},
      {"line break", {"first line\nsecond line"}, "first line\nsecond line"},
      {"non-ASCII",
       {"gr\u00fc\u00dfe", "\u65e5\u672c\u8a9e", "\U0001F642"},
       "gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F642"},
      {"empty", {""}, ""},
      {"larger than a datagram", {large, large, large}, large + " " + large + " " + large},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string category = uniqueCategory();
    std::vector<std::string> arguments{category, "info"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    const ChildResult run = tidewrit(arguments);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");

    const std::vector<nlohmann::json> entries = awaitEntriesOf(category);
    ASSERT_EQ(entries.size(), 1U);
    const nlohmann::json& entry = entries[0];
    EXPECT_EQ(fieldBytes(entry["MESSAGE"]), c.message);
    EXPECT_EQ(fieldBytes(entry["PRIORITY"]), "6");
    EXPECT_EQ(fieldBytes(entry["SYSLOG_IDENTIFIER"]), kAppIdentifier);
    EXPECT_EQ(fieldBytes(entry["CATEGORY"]), category);
  }
}

TEST_F(JournalEndToEnd, LevelWordSetsThePriorityInATurkishLocale) {
  // A Turkish locale must not turn the i of "info" into a dotted capital.
  const std::vector<std::string> turkish{"LANG=tr_TR.UTF-8", "LC_ALL=tr_TR.UTF-8"};
  const std::pair<std::string, std::string> levels[] = {
      {"debug", "7"}, {"info", "6"},  {"\u0131nfo", "6"}, {"Warning", "3"}, {"warn", "3"},
      {"ERROR", "3"}, {"fault", "5"}, {"trace", "5"},     {"", "5"},        {"notice", "5"},
  };
  for (const auto& [level, priority] : levels) {
    SCOPED_TRACE(level);
    const std::string category = uniqueCategory();
    const ChildResult run = tidewrit({category, level, "level", "check"}, turkish);
    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<nlohmann::json> entries = awaitEntriesOf(category);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(fieldBytes(entries[0]["PRIORITY"]), priority);
    EXPECT_EQ(fieldBytes(entries[0]["MESSAGE"]), "level check");
  }
}

TEST_F(JournalEndToEnd, UsageErrorWritesNoEntry) {
  const std::string category = uniqueCategory();
  ASSERT_EQ(tidewrit({category, "info"}).exitStatus, 1);

  // Once an entry written after it shows up, the usage error's would too.
  const std::string later = uniqueCategory();
  ASSERT_EQ(tidewrit({later, "info", "written after the usage error"}).exitStatus, 0);
  ASSERT_EQ(awaitEntriesOf(later).size(), 1U);
  EXPECT_TRUE(entriesOf(category).empty());
}

}  // namespace
}  // namespace tidewrit
