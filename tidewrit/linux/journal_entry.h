#pragma once

// An entry in the systemd journal's native protocol: the bytes of one
// datagram to the journal socket.

#include <span>
#include <string>
#include <string_view>

namespace tidewrit {

// One field: an upper-case name and a value of any bytes.
struct JournalField {
  std::string_view name;
  std::string_view value;
};

// `fields` in order, each as "NAME=value\n", or, when the value holds a
// line break, as the name, "\n", the value's length as 64-bit little-endian
// integer, the value and "\n".
std::string encodeJournalEntry(std::span<const JournalField> fields);

}  // namespace tidewrit
