#pragma once

// The argument record of a log entry that carries one public string: the
// layout the unified log's entry call reads for the format "%{public}s".

#include <array>
#include <cstdint>
#include <optional>

namespace tidewrit {

// The one format the tool writes: a single string argument shown in full.
inline constexpr char kPublicStringFormat[] = "%{public}s";

// Summary flags, argument count, descriptor (string, public), value size,
// then the 8-byte address of the text.
using ArgumentRecord = std::array<std::uint8_t, 12>;

// The record for `text`, a NUL-terminated UTF-8 string that must outlive
// every use of the record.
ArgumentRecord encodeArgumentRecord(const char* text);

// The text of an entry with `format` and the `size` bytes at `record`:
// present only for the format "%{public}s" with a record in exactly the
// layout above and a non-null address. Reads no byte beyond `size`.
std::optional<const char*> decodePublicString(const char* format, const std::uint8_t* record,
                                              std::uint32_t size);

}  // namespace tidewrit
