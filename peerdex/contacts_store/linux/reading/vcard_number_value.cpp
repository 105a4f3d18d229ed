#include "peerdex/contacts_store/linux/reading/vcard_number_value.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "text/utf8.h"

namespace peerdex::contacts_store {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Keeps the numeric characters of value[from, end) in place and moves the
// bytes after `end` behind them; returns where those bytes now begin.
size_t squeeze(std::string& value, size_t from, size_t end) {
  size_t out = from;
  const auto length = static_cast<int32_t>(end);
  for (auto at = static_cast<int32_t>(from); at < length;) {
    const auto byte = static_cast<unsigned char>(value[static_cast<size_t>(at)]);
    if (byte < 0x80) {
      if (byte >= '0' && byte <= '9') value[out++] = static_cast<char>(byte);
      ++at;
      continue;
    }
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(value.data(), at, length, c);
    if (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
      std::memmove(value.data() + out, value.data() + start, static_cast<size_t>(at - start));
      out += static_cast<size_t>(at - start);
    }
  }
  const size_t rest = value.size() - end;
  std::memmove(value.data() + out, value.data() + end, rest);
  value.resize(out + rest);
  return out;
}

// Drops the oldest characters of value[0, kept) so that at most `most`
// bytes of them remain.
size_t keepLast(std::string& value, size_t kept, size_t most) {
  if (kept <= most) return kept;
  size_t cut = kept - most;
  while (cut < kept && isContinuation(value[cut])) ++cut;
  value.erase(0, cut);
  return kept - cut;
}

}  // namespace

size_t keepNumericCharacters(std::string& value, size_t from) {
  const std::string_view rest = std::string_view(value).substr(from);
  const size_t end = from + velloway::text::withoutIncompleteLastCharacter(rest).size();
  return keepLast(value, squeeze(value, from, end), 2 * kMaxVCardValueBytes);
}

void finishNumericCharacters(std::string& value, size_t from) {
  value.resize(squeeze(value, from, value.size()));
  value.resize(keepLast(value, value.size(), kMaxVCardValueBytes));
}

}  // namespace peerdex::contacts_store
