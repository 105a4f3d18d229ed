// The argument record: the exact bytes written, and the reader's refusal of
// anything it does not understand.

#include "tidewrit/argument_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tidewrit {
namespace {

const char text[] = "a message";

std::vector<std::uint8_t> recordBytes(const char* address) {
  const ArgumentRecord record = encodeArgumentRecord(address);
  return {record.begin(), record.end()};
}

// Decodes from a heap block of exactly the record's size, so that a read
// past its end is caught by the address sanitizer.
std::optional<const char*> decodeExact(const char* format, const std::vector<std::uint8_t>& bytes) {
  const auto block = std::make_unique<std::uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  return decodePublicString(format, block.get(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(ArgumentRecord, HoldsFlagsCountDescriptorSizeAndTheAddress) {
  const std::vector<std::uint8_t> bytes = recordBytes(text);
  ASSERT_EQ(bytes.size(), 12U);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{0x02, 0x01, 0x22, 0x08}));
  const char* address = nullptr;
  std::memcpy(&address, bytes.data() + 4, sizeof address);
  EXPECT_EQ(address, text);
  EXPECT_EQ(decodeExact("%{public}s", bytes), text);
}

TEST(ArgumentRecord, ReaderRefusesOtherFormats) {
  const std::vector<std::uint8_t> bytes = recordBytes(text);
  for (const char* format :
       {"", "%s", "%{private}s", "%{public}s ", "%{public}s%s", "%{PUBLIC}s", "%{public}d"}) {
    SCOPED_TRACE(format);
    EXPECT_FALSE(decodeExact(format, bytes));
  }
  EXPECT_FALSE(decodeExact(nullptr, bytes));
}

TEST(ArgumentRecord, ReaderRefusesRecordsOfAnotherShape) {
  const std::vector<std::uint8_t> good = recordBytes(text);
  // Every shorter record, from empty to one byte short, and a longer one.
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(decodeExact("%{public}s", {good.begin(), good.begin() + size}));
  }
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(decodeExact("%{public}s", longer));

  // Each header byte changed: other flags, two arguments, a private or
  // scalar descriptor, a 4-byte value.
  const std::pair<std::size_t, std::uint8_t> changes[] = {
      {0, 0x00}, {0, 0x03}, {1, 0x00}, {1, 0x02}, {2, 0x21},
      {2, 0x20}, {2, 0x02}, {2, 0x12}, {3, 0x04}, {3, 0x10},
  };
  for (const auto& [offset, value] : changes) {
    SCOPED_TRACE(::testing::Message() << "byte " << offset << " = " << int{value});
    std::vector<std::uint8_t> changed = good;
    changed[offset] = value;
    EXPECT_FALSE(decodeExact("%{public}s", changed));
  }

  EXPECT_FALSE(decodeExact("%{public}s", recordBytes(nullptr)));
  EXPECT_FALSE(decodePublicString("%{public}s", nullptr, 12));
}

}  // namespace
}  // namespace tidewrit
