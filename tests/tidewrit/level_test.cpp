// Upper-casing of level words: the Unicode default full mapping, whatever
// the default locale is.

#include "tidewrit/level.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>

namespace tidewrit {
namespace {

struct UpperCase {
  std::string word;
  std::string upper;
};

const UpperCase upperCases[] = {
    {"", ""},
    {"info", "INFO"},
    {"Warning", "WARNING"},
    {"az-09_!~", "AZ-09_!~"},
    {"\u0131nfo", "INFO"},         // dotless i
    {"i\u0131", "II"},             // ASCII i next to dotless i: no dotted capital
    {"i\u0307nfo", "I\u0307NFO"},  // i with combining dot above: only Lithuanian drops it
    {"\u00df", "SS"},              // sharp s grows to two letters
    {"stra\u00dfe", "STRASSE"},
    {"\ufb01le", "FILE"},        // fi ligature
    {"\u0130nfo", "\u0130NFO"},  // dotted capital I has no other upper case
    {"\u00e9rror", "\u00c9RROR"},
    {"\u65e5\u672c", "\u65e5\u672c"},                                // no case at all
    {std::string("\xff") + "debug", std::string("\xff") + "DEBUG"},  // not UTF-8: kept
};

// Turkish and Lithuanian rules would change the mapping of i; the root
// mapping must win even when they are the default.
class UpperCasedLevel : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(GetParam(), &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(nullptr, &status);
  }
};

TEST_P(UpperCasedLevel, FollowsTheFullRootMapping) {
  for (const UpperCase& c : upperCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(upperCasedLevel(c.word), c.upper);
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultLocales, UpperCasedLevel,
                         ::testing::Values("en_US", "tr_TR", "az_AZ", "lt_LT"));

TEST(LogTypeForLevel, MatchesOnlyWholeUpperCaseWords) {
  using unified_log::LogType;
  EXPECT_EQ(logTypeForLevel("DEBUG"), LogType::debug);
  EXPECT_EQ(logTypeForLevel("INFO"), LogType::info);
  EXPECT_EQ(logTypeForLevel("WARN"), LogType::error);
  EXPECT_EQ(logTypeForLevel("WARNING"), LogType::error);
  EXPECT_EQ(logTypeForLevel("ERROR"), LogType::error);
  for (const char* other :
       {"", "info", "FAULT", "TRACE", "NOTICE", "INFO ", "ERR", "WARNINGS", "DEBUG\n"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(logTypeForLevel(other), LogType::defaultType);
  }
}

}  // namespace
}  // namespace tidewrit
