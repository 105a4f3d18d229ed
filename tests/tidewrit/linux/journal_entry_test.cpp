// The journal's native entry format, byte for byte.

#include "tidewrit/linux/journal_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace tidewrit {
namespace {

using namespace std::string_literals;

struct EntryCase {
  std::string name;
  std::string value;
  std::string encoded;
};

TEST(JournalEntry, UsesTheLengthFormOnlyForValuesWithLineBreaks) {
  const EntryCase cases[] = {
      {"MESSAGE", "hello  world", "MESSAGE=hello  world\n"},
      {"MESSAGE", "", "MESSAGE=\n"},
      {"MESSAGE", "100% = %s", "MESSAGE=100% = %s\n"},
      {"CATEGORY", "gr\u00fc\u00dfe", "CATEGORY=gr\u00fc\u00dfe\n"},
      {"MESSAGE", "a\nb", "MESSAGE\n\x03\0\0\0\0\0\0\0a\nb\n"s},
      {"MESSAGE", "\n", "MESSAGE\n\x01\0\0\0\0\0\0\0\n\n"s},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.value);
    const JournalField field{c.name, c.value};
    EXPECT_EQ(encodeJournalEntry({&field, 1}), c.encoded);
  }
}

TEST(JournalEntry, WritesFieldsInOrderWithLittleEndianLengths) {
  const std::string long_value = "x\n" + std::string(0x1234 - 2, 'y');
  const JournalField fields[] = {{"MESSAGE", long_value}, {"PRIORITY", "6"}};
  const std::string expected = "MESSAGE\n\x34\x12\0\0\0\0\0\0"s + long_value + "\nPRIORITY=6\n";
  EXPECT_EQ(encodeJournalEntry(fields), expected);
}

}  // namespace
}  // namespace tidewrit
