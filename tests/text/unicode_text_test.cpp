#include "text/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace velloway::text {
namespace {

TEST(Lowercased, DefaultFullMappingWhateverTheLocale) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string previous = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  EXPECT_EQ(lowercased("ALICE@EXAMPLE.COM"), "alice@example.com");  // no dotless ı
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");                       // İ in full mapping
  EXPECT_EQ(lowercased("\u00C9MILIE@\u0394.GR"), "\u00E9milie@\u03B4.gr");
  // ASCII at first, then not: the whole text is lower-cased.
  EXPECT_EQ(lowercased("ADA\u00C9@EXAMPLE.ORG"), "ada\u00E9@example.org");
  EXPECT_EQ(lowercased("BO@\u0394.GR"), "bo@\u03B4.gr");
  EXPECT_EQ(lowercased(""), "");
  uloc_setDefault(previous.c_str(), &status);
}

TEST(LowercaseInto, LeavesNothingOfWhatTheBufferHeld) {
  // One buffer through texts that shrink, grow (\u0130 lower-cases to two
  // characters) and switch between the ASCII and ICU paths.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\u00C9MILIE.LONGER.ADDRESS@EXAMPLE.ORG", "\u00E9milie.longer.address@example.org"},
      {"\u00C9VA", "\u00E9va"},
      {"\u0130\u0130\u0130", "i\u0307i\u0307i\u0307"},
      {"BO", "bo"},
      {"\u0394", "\u03B4"},
      {"", ""},
  };
  std::string buffer;
  for (const auto& [text, lowered] : cases) {
    lowercaseInto(text, buffer);
    EXPECT_EQ(buffer, lowered) << text;
  }
}

TEST(GraphemeClusters, CountsUserPerceivedCharacters) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"5551234567", 10},
      {"e\u0301", 1},               // letter and combining mark
      {"\r\n", 1},                  // CR LF is one
      {"\U0001F1EC\U0001F1E7", 1},  // a flag of two regional indicators
      {"\u0665\u0665\u0665", 3},    // Arabic-Indic digits, two bytes each
      {"", 0},
  };
  for (const auto& [text, count] : cases) {
    EXPECT_EQ(graphemeClusters(text).size(), count) << text;
  }
}

}  // namespace
}  // namespace velloway::text
