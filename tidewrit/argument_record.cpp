#include "tidewrit/argument_record.h"

#include <cstring>

namespace tidewrit {

namespace {

constexpr std::uint8_t kFlagsHasNonScalar = 0x02;
constexpr std::uint8_t kArgumentCount = 1;
constexpr std::uint8_t kDescriptorPublicString = 0x22;  // type 2 (string), privacy 2 (public)
constexpr std::uint8_t kAddressSize = sizeof(const char*);

static_assert(sizeof(const char*) == 8, "the record carries an 8-byte address");

}  // namespace

ArgumentRecord encodeArgumentRecord(const char* text) {
  ArgumentRecord record{kFlagsHasNonScalar, kArgumentCount, kDescriptorPublicString, kAddressSize};
  std::memcpy(record.data() + 4, &text, sizeof text);
  return record;
}

std::optional<const char*> decodePublicString(const char* format, const std::uint8_t* record,
                                              std::uint32_t size) {
  if (format == nullptr || std::strcmp(format, kPublicStringFormat) != 0) return std::nullopt;
  if (record == nullptr || size != ArgumentRecord{}.size()) return std::nullopt;
  if (record[0] != kFlagsHasNonScalar || record[1] != kArgumentCount ||
      record[2] != kDescriptorPublicString || record[3] != kAddressSize) {
    return std::nullopt;
  }
  const char* text = nullptr;
  std::memcpy(&text, record + 4, sizeof text);
  if (text == nullptr) return std::nullopt;
  return text;
}

}  // namespace tidewrit
