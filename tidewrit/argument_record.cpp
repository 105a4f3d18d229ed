#include "tidewrit/argument_record.h"

#include <cstring>

namespace tidewrit {

namespace {

constexpr std::uint8_t flagsHasNonScalar = 0x02;
constexpr std::uint8_t argumentCount = 1;
constexpr std::uint8_t descriptorPublicString = 0x22;  // type 2 (string), privacy 2 (public)
constexpr std::uint8_t addressSize = sizeof(const char*);

static_assert(sizeof(const char*) == 8, "the record carries an 8-byte address");

}  // namespace

ArgumentRecord encodeArgumentRecord(const char* text) {
  ArgumentRecord record{flagsHasNonScalar, argumentCount, descriptorPublicString, addressSize};
  std::memcpy(record.data() + 4, &text, sizeof text);
  return record;
}

std::optional<const char*> decodePublicString(const char* format, const std::uint8_t* record,
                                              std::uint32_t size) {
  if (format == nullptr || std::strcmp(format, publicStringFormat) != 0) return std::nullopt;
  if (record == nullptr || size != ArgumentRecord{}.size()) return std::nullopt;
  if (record[0] != flagsHasNonScalar || record[1] != argumentCount ||
      record[2] != descriptorPublicString || record[3] != addressSize) {
    return std::nullopt;
  }
  const char* text = nullptr;
  std::memcpy(&text, record + 4, sizeof text);
  if (text == nullptr) return std::nullopt;
  return text;
}

}  // namespace tidewrit
