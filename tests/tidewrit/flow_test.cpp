// The run flow against the recording log: what reaches the entry call for
// each command line.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recording_log.h"
#include "tidewrit/app_identifier.h"
#include "tidewrit/tidewrit.h"

namespace tidewrit {
namespace {

using testing::recordedLog;
using unified_log::LogType;

class Flow : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetRecordedLog(); }

  // Runs the tool with "tidewrit" followed by `arguments`, capturing both
  // output streams.
  int run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"tidewrit"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runTidewrit(static_cast<int>(argv.size() - 1), argv.data());
    stderrText = ::testing::internal::GetCapturedStderr();
    stdoutText = ::testing::internal::GetCapturedStdout();
    return status;
  }

  std::string stdoutText;
  std::string stderrText;
};

TEST_F(Flow, FewerThanThreeArgumentsGiveTheUsageLineAndNoLogCall) {
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{}, {"Net"}, {"Net", "info"}, {"", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    testing::resetRecordedLog();
    EXPECT_EQ(run(arguments), 1);
    EXPECT_EQ(stderrText, "usage: tidewrit <category> <level> <message>\n");
    EXPECT_EQ(stdoutText, "");
    EXPECT_TRUE(recordedLog().calls.empty());
  }
}

TEST_F(Flow, AnEntryCarriesTheRecordOfItsMessage) {
  ASSERT_EQ(run({"Net", "info", "hello"}), 0);
  EXPECT_EQ(stdoutText, "");
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(recordedLog().calls, (std::vector<std::string>{"create", "enabled", "impl"}));
  ASSERT_EQ(recordedLog().entries.size(), 1U);
  const testing::RecordedEntry& entry = recordedLog().entries[0];
  EXPECT_EQ(entry.imageHeader, unified_log::ownImageHeader());
  EXPECT_EQ(entry.subsystem, kAppIdentifier);
  EXPECT_EQ(entry.category, "Net");
  EXPECT_EQ(entry.type, LogType::info);
  EXPECT_EQ(entry.format, "%{public}s");
  ASSERT_EQ(entry.record.size(), 12U);
  EXPECT_EQ(std::vector<std::uint8_t>(entry.record.begin(), entry.record.begin() + 4),
            (std::vector<std::uint8_t>{0x02, 0x01, 0x22, 0x08}));
  EXPECT_EQ(entry.message, "hello");
}

struct LevelCase {
  std::string word;
  LogType type;
};

TEST_F(Flow, TheLevelWordSelectsTheLogType) {
  const LevelCase cases[] = {
      {"DEBUG", LogType::debug},
      {"debug", LogType::debug},
      {"info", LogType::info},
      {"Info", LogType::info},
      {"\u0131nfo", LogType::info},  // dotless i upper-cases to I
      {"warn", LogType::error},
      {"Warning", LogType::error},
      {"WARN\u0131NG", LogType::error},
      {"eRRoR", LogType::error},
      {"fault", LogType::defaultType},
      {"trace", LogType::defaultType},
      {"", LogType::defaultType},
      {"INFO ", LogType::defaultType},
      {" info", LogType::defaultType},
      {"inf", LogType::defaultType},
      {"informational", LogType::defaultType},
      {"err", LogType::defaultType},
      {"\u0130nfo", LogType::defaultType},                   // dotted capital I stays itself
      {"\uff49\uff4e\uff46\uff4f", LogType::defaultType},    // fullwidth letters
      {std::string("\xff") + "info", LogType::defaultType},  // not UTF-8
      {"i\u0307nfo", LogType::defaultType},                  // the combining dot stays: not INFO
  };
  for (const LevelCase& level : cases) {
    SCOPED_TRACE(level.word);
    testing::resetRecordedLog();
    ASSERT_EQ(run({"Net", level.word, "text"}), 0);
    ASSERT_EQ(recordedLog().entries.size(), 1U);
    EXPECT_EQ(recordedLog().entries[0].type, level.type);
    EXPECT_EQ(recordedLog().typesAsked, std::vector<LogType>{level.type});
  }
}

struct MessageCase {
  std::vector<std::string> words;
  std::string message;
};

TEST_F(Flow, MessageWordsAreJoinedWithOneSpaceAndKeptAsTheyCame) {
  const MessageCase cases[] = {
      {{""}, ""},
      {{"one"}, "one"},
      {{"three", "message", "words"}, "three message words"},
      {{"two  spaces"}, "two  spaces"},
      {{" leading", "trailing "}, " leading trailing "},
      {{"", ""}, " "},
      {{"100%", "%s", "%n", "%{public}s"}, "100% %s %n %{public}s"},
      {{"line\nbreak", "tab\there"}, "line\nbreak tab\there"},
      {{"gr\u00fc\u00dfe", "\u65e5\u672c"}, "gr\u00fc\u00dfe \u65e5\u672c"},
  };
  for (const MessageCase& message : cases) {
    SCOPED_TRACE(::testing::PrintToString(message.words));
    testing::resetRecordedLog();
    std::vector<std::string> arguments{"Net", "Warning"};
    arguments.insert(arguments.end(), message.words.begin(), message.words.end());
    ASSERT_EQ(run(arguments), 0);
    ASSERT_EQ(recordedLog().entries.size(), 1U);
    EXPECT_EQ(recordedLog().entries[0].message, message.message);
    EXPECT_EQ(recordedLog().entries[0].type, LogType::error);
  }
}

TEST_F(Flow, CategoryIsUsedUnchanged) {
  for (const std::string category : {"Net", "net", "", "with space", "\u00dfe"}) {
    SCOPED_TRACE(category);
    testing::resetRecordedLog();
    ASSERT_EQ(run({category, "info", "text"}), 0);
    ASSERT_EQ(recordedLog().entries.size(), 1U);
    EXPECT_EQ(recordedLog().entries[0].category, category);
  }
}

TEST_F(Flow, ATypeTheLogDoesNotKeepWritesNothingAndStillSucceeds) {
  recordedLog().keepsEntries = false;
  EXPECT_EQ(run({"Net", "debug", "text"}), 0);
  EXPECT_EQ(recordedLog().calls, (std::vector<std::string>{"create", "enabled"}));
  EXPECT_EQ(recordedLog().typesAsked, std::vector<LogType>{LogType::debug});
  EXPECT_TRUE(recordedLog().entries.empty());
  EXPECT_EQ(stdoutText, "");
  EXPECT_EQ(stderrText, "");
}

}  // namespace
}  // namespace tidewrit
