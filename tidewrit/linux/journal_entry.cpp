#include "tidewrit/linux/journal_entry.h"

#include <cstdint>

namespace tidewrit {

std::string encodeJournalEntry(std::span<const JournalField> fields) {
  std::string entry;
  for (const JournalField& field : fields) {
    entry += field.name;
    if (field.value.find('\n') == std::string_view::npos) {
      entry += '=';
    } else {
      entry += '\n';
      std::uint64_t length = field.value.size();
      for (int byte = 0; byte < 8; ++byte, length >>= 8) {
        entry += static_cast<char>(length & 0xff);
      }
    }
    entry += field.value;
    entry += '\n';
  }
  return entry;
}

}  // namespace tidewrit
