#include "peerdex/contacts_store/linux/reading/vcard_value.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "peerdex/contacts_store/linux/reading/iso_8859_16.h"
#include "text/ascii.h"
#include "text/out_of_memory.h"
#include "text/utf8.h"

namespace peerdex::contacts_store {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Soft line breaks are normally joined while the card is read; one left in
// a value ("=" before a line end) is dropped here as well. An escape that
// a `cut` left without its digits is dropped.
void decodeQuotedPrintable(std::string_view raw, bool cut, std::string& out) {
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 2 < raw.size() && raw[i + 1] == '\r' && raw[i + 2] == '\n') {
      i += 2;
      continue;
    }
    if (i + 1 < raw.size() && (raw[i + 1] == '\n' || raw[i + 1] == '\r')) {
      i += 1;
      continue;
    }
    if (cut && i + 2 >= raw.size()) break;
    const int high = i + 1 < raw.size() ? hexValue(raw[i + 1]) : -1;
    const int low = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out += c;  // not an escape: keep the '=' as written
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
}

// Blanks and line breaks may stand between base64 characters: vCard 2.1
// folds a long value and keeps the fold's blank.
bool isBase64Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the base64 character `c`, or -1 for none.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Sets `out` to the bytes that `raw` stands for in base64, padded or not
// (exporters differ), and returns true; false when `raw` is not base64:
// a character outside the alphabet, padding that does not end the value
// or does not fit it, or bits left over that are not zero. Of a `cut`
// value only whole groups of four characters are read. Decoded here, not
// by libsodium's codec, whose object file links the library's whole
// runtime (190 KB) into the tool.
bool decodeBase64(std::string_view raw, bool cut, std::string& out) {
  if (cut) {
    size_t characters = 0;
    size_t end = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (!isBase64Blank(raw[i]) && ++characters % 4 == 0) end = i + 1;
    }
    raw = raw.substr(0, end);
  }
  out.clear();
  out.reserve(raw.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int pending = 0;  // bits in `bits` not yet given out
  size_t characters = 0;
  size_t padding = 0;
  for (const char c : raw) {
    if (isBase64Blank(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base64Value(c);
    if (value < 0 || padding > 0) return false;
    bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
    pending += 6;
    ++characters;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>(bits >> pending & 0xFF));
    }
  }
  const size_t remainder = characters % 4;
  if (remainder == 1) return false;
  if (padding > 0 && (remainder == 0 || remainder + padding != 4)) return false;
  return (bits & ((1U << pending) - 1)) == 0;
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
void repairUtf8(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 8);
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

// Converts with ICU's default substitution for bytes the charset does not
// map. Of a `cut` text, a character its end leaves incomplete is held back,
// never substituted. Returns false when ICU does not know the charset;
// throws std::bad_alloc when it runs out of memory.
bool convertToUtf8(std::string_view text, std::string_view charset, bool cut, std::string& out) {
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  const ConverterPointer from(ucnv_open(name.c_str(), &status));
  const ConverterPointer to(ucnv_open("UTF-8", &status));
  velloway::text::throwIfOutOfMemory(status);
  if (U_FAILURE(status)) return false;
  // Four bytes per input byte holds any single-byte charset; the buffer
  // grows when a charset expands further.
  out.resize(text.size() * 4 + 16);
  std::array<UChar, 1024> pivot{};
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  const char* source = text.data();
  char* target = out.data();
  for (UBool reset = 1;; reset = 0) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                   text.data() + text.size(), pivot.data(), &pivotSource, &pivotTarget,
                   pivot.data() + pivot.size(), reset, cut ? 0 : 1, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const auto written = static_cast<size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + written;
  }
  velloway::text::throwIfOutOfMemory(status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(target - out.data()));
  return true;
}

}  // namespace

bool namesUtf8(std::string_view charset) {
  if (charset.empty()) return true;
  const std::string name(charset);
  return ucnv_compareNames(name.c_str(), "UTF-8") == 0;
}

bool isAsciiWithoutEscapes(std::string_view value) {
  // Nearly every TEL and EMAIL value passes here: eight bytes at a time, the
  // last eight overlapping those before. A byte's high bit is set in
  // `found` where it is above 0x7F, or where it is a backslash (a zero of
  // `x`; a borrow may set a bit above a zero, but only above one).
  constexpr uint64_t kOnes = 0x0101'0101'0101'0101;
  constexpr uint64_t kHighBits = kOnes * 0x80;
  const auto marks = [](uint64_t word) {
    const uint64_t x = word ^ (kOnes * '\\');
    return word | ((x - kOnes) & ~x);
  };
  const size_t size = value.size();
  if (size < 8) {
    for (const char c : value) {
      if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == '\\') return false;
    }
    return true;
  }
  uint64_t found = 0;
  uint64_t word = 0;
  for (size_t at = 0; at + 8 < size; at += 8) {
    std::memcpy(&word, value.data() + at, sizeof word);
    found |= marks(word);
  }
  std::memcpy(&word, value.data() + size - 8, sizeof word);
  return ((found | marks(word)) & kHighBits) == 0;
}

std::string_view decodeVCardValue(std::string_view raw, const ValueEncoding& encoding,
                                  ValueScratch& scratch) {
  // Nearly every value: ASCII, in no transfer encoding and naming no
  // charset, is its own UTF-8.
  if (encoding.transfer == TransferEncoding::none && encoding.charset.empty() &&
      velloway::text::isAscii(raw)) {
    return raw;
  }
  std::string_view text = raw;
  if (encoding.transfer == TransferEncoding::quotedPrintable) {
    decodeQuotedPrintable(text, encoding.cut, scratch.decoded);
    text = scratch.decoded;
  } else if (encoding.transfer == TransferEncoding::base64 &&
             decodeBase64(text, encoding.cut, scratch.decoded)) {
    text = scratch.decoded;
  }
  if (namesIso885916(encoding.charset)) {
    iso885916ToUtf8(text, scratch.converted);
    return scratch.converted;
  }
  if (!namesUtf8(encoding.charset) &&
      convertToUtf8(text, encoding.charset, encoding.cut, scratch.converted)) {
    return scratch.converted;  // ICU writes well-formed UTF-8 only
  }
  if (encoding.cut) text = velloway::text::withoutIncompleteLastCharacter(text);
  if (velloway::text::isValidUtf8(text)) return text;
  repairUtf8(text, scratch.converted);
  return scratch.converted;
}

void unescapeVCardText(std::string_view text, std::string& out) {
  if (text.find('\\') == std::string_view::npos) {
    out.assign(text);  // the common case: nothing escaped
    return;
  }
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    switch (text[i + 1]) {
      case 'n':
      case 'N':
        out += '\n';
        break;
      case ',':
      case ';':
      case '\\':
        out += text[i + 1];
        break;
      default:
        out += c;  // not an escape this format defines
        continue;
    }
    ++i;
  }
}

std::string_view takeVCardComponent(std::string_view& rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\') {
      ++i;  // the escaped character never separates
    } else if (rest[i] == ';') {
      const std::string_view component = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return component;
    }
  }
  const std::string_view component = rest;
  rest = {};
  return component;
}

}  // namespace peerdex::contacts_store
