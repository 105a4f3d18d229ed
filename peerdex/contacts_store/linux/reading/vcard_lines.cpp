#include "peerdex/contacts_store/linux/reading/vcard_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "peerdex/contacts_store/linux/reading/byte_block.h"
#include "peerdex/contacts_store/linux/reading/vcard_number_value.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "text/ascii.h"

namespace peerdex::contacts_store {

namespace {

using Phase = VCardLines::Phase;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes that a header's scan stops at: line ends, '"' and ':'. Every
// header byte of the book is looked up here.
constexpr std::array<bool, 256> kHeaderStops = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {'\n', '\r', '"', ':'}) stops[c] = true;
  return stops;
}();

void appendHeader(VCardLines& lines, const char* begin, const char* end) {
  const auto length = static_cast<size_t>(end - begin);
  const size_t room = kMaxVCardHeaderBytes - lines.header.size();
  if (length > room) lines.headerTooLong = true;
  lines.header.append(begin, std::min(length, room));
}

// Of a header cut at kMaxVCardHeaderBytes, the name and the parameters
// before the one the cut went through: up to its last ';' outside double
// quotes, or nothing when the name itself passes the cap.
std::string_view wholeParameters(std::string_view cut) {
  size_t end = 0;
  bool quoted = false;
  for (size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == '"') {
      quoted = !quoted;
    } else if (cut[i] == ';' && !quoted) {
      end = i;
    }
  }
  return cut.substr(0, end);
}

void appendValue(VCardLines& lines, const char* begin, size_t length) {
  if (lines.pastCap || lines.value.size() + length > kMaxVCardValueBytes) {
    lines.pastCap = true;
    if (lines.numericPastCap) {
      lines.value.append(begin, length);
      lines.numericFrom = keepNumericCharacters(lines.value, lines.numericFrom);
      return;
    }
    lines.valueCut = true;
  }
  const size_t room = kMaxVCardValueBytes - lines.value.size();
  lines.value.append(begin, length < room ? length : room);
}

// A physical line ended with `lineEnd` (CR or LF).
void endPhysicalLine(VCardLines& lines, char lineEnd) {
  const bool inValue = lines.phase == Phase::value || lines.phase == Phase::skippedValue;
  if (inValue && lines.quotedPrintable && lines.lastValueByte == '=') {
    // A quoted-printable soft line break: the value goes on on the next line.
    lines.softBreak = true;
    if (lines.phase == Phase::value && lines.value.size() < kMaxVCardValueBytes &&
        !lines.value.empty()) {
      lines.value.pop_back();
    }
  }
  lines.interruptedPhase = lines.phase;
  lines.phase = Phase::lineStart;
  lines.afterCR = lineEnd == '\r';
}

// Where the line at `chunk.at` ends: at its first CR or LF, or at the
// chunk's end.
const char* findLineEnd(const VCardChunk& chunk) {
  return findFirstOf<'\r', '\n'>(chunk.at, chunk.end);
}

void startHeader(VCardLines& lines) {
  lines.lineOpen = true;
  lines.phase = Phase::header;
  lines.header.clear();
  lines.headerQuoted = false;
  lines.headerTooLong = false;
  lines.hasValue = false;
  lines.keepValue = false;
  lines.quotedPrintable = false;
  lines.numericPastCap = false;
  // The first bytes of a mark that did not complete are the line's own.
  if (lines.markBytes > 0) {
    lines.header.append(kByteOrderMark.substr(0, lines.markBytes));
    lines.markBytes = 0;
  }
}

// The property line ends, and what was put together of it is the caller's.
void endLine(VCardLines& lines) {
  lines.lineOpen = false;
  if (lines.pastCap && lines.numericPastCap) {
    finishNumericCharacters(lines.value, lines.numericFrom);
  }
  lines.valueText = lines.value;
}

// At the start of a physical line: true when it ends the open property line
// (the byte at `chunk.at` is then left for the next call).
bool readLineStart(VCardLines& lines, VCardChunk& chunk, FoldedBlank foldedBlank) {
  const char c = *chunk.at;
  lines.lastValueByte = 0;
  if (lines.softBreak) {
    lines.softBreak = false;
    lines.phase = lines.interruptedPhase;
    return false;  // this byte already belongs to the value
  }
  // Exports that each begin with a byte-order mark are often joined end to
  // end, an empty one among them, which puts marks at the start of a line
  // mid-stream: a run of them is dropped, as if the line began after it.
  if (c == kByteOrderMark[lines.markBytes]) {
    lines.markBytes = (lines.markBytes + 1) % kByteOrderMark.size();
    ++chunk.at;
    return false;
  }
  if (lines.markBytes == 0 && lines.lineOpen && (c == ' ' || c == '\t')) {
    // A folded line.
    lines.phase = lines.interruptedPhase;
    if (foldedBlank == FoldedBlank::kept && lines.phase == Phase::value && lines.keepValue) {
      appendValue(lines, chunk.at, 1);
    }
    ++chunk.at;
    return false;
  }
  if (lines.lineOpen) {
    endLine(lines);
    return true;
  }
  if (lines.markBytes == 0 && (c == '\r' || c == '\n')) {
    lines.afterCR = c == '\r';  // an empty line
    ++chunk.at;
    return false;
  }
  startHeader(lines);
  return false;
}

// Reads header bytes: true when the ':' before the value was reached.
bool readHeaderBytes(VCardLines& lines, VCardChunk& chunk) {
  const char* const begin = chunk.at;
  for (const char* at = begin; at < chunk.end; ++at) {
    const char c = *at;
    if (!kHeaderStops[static_cast<unsigned char>(c)]) continue;
    if (c == '\n' || c == '\r') {
      appendHeader(lines, begin, at);
      endPhysicalLine(lines, c);
      chunk.at = at + 1;
      return false;
    }
    if (c == '"') {
      lines.headerQuoted = !lines.headerQuoted;
    } else if (c == ':' && !lines.headerQuoted) {
      if (lines.header.empty()) {
        // The whole header lies here: no need to copy it.
        lines.headerText = std::string_view(begin, static_cast<size_t>(at - begin));
        lines.headerTooLong = lines.headerText.size() > kMaxVCardHeaderBytes;
        lines.headerText = lines.headerText.substr(0, kMaxVCardHeaderBytes);
      } else {
        appendHeader(lines, begin, at);
        lines.headerText = lines.header;
      }
      if (lines.headerTooLong) lines.headerText = wholeParameters(lines.headerText);
      lines.hasValue = true;
      lines.value.clear();
      lines.valueCut = false;
      lines.pastCap = false;
      lines.numericFrom = 0;
      // The value may be read where it lies only if it begins in this chunk.
      lines.valueBegin = at + 1 < chunk.end ? at + 1 : nullptr;
      lines.phase = Phase::value;
      chunk.at = at + 1;
      return true;
    }
  }
  appendHeader(lines, begin, chunk.end);
  chunk.at = chunk.end;
  return false;
}

// Whether the value that began at `valueBegin` ends with its physical line
// at `lineEnd`, in the chunk: the next line begins in the chunk too, with
// neither a blank that folds it in nor a byte-order mark, whose blank
// would, and the value ends in no quoted-printable soft break. Returns where
// the next line begins, or null when that cannot be told here.
const char* nextLineWhenWhole(const VCardLines& lines, const VCardChunk& chunk,
                              const char* valueBegin, const char* lineEnd) {
  const char* next = lineEnd + 1;
  if (*lineEnd == '\r' && next < chunk.end && *next == '\n') ++next;
  if (next >= chunk.end) return nullptr;
  if (*next == ' ' || *next == '\t' || *next == kByteOrderMark[0]) return nullptr;
  if (lines.quotedPrintable && lineEnd > valueBegin && lineEnd[-1] == '=') return nullptr;
  return next;
}

// Reads value bytes: true when the line ended and was read whole in the
// chunk, `valueText` a view of it.
bool readValueBytes(VCardLines& lines, VCardChunk& chunk) {
  const char* const lineEnd = findLineEnd(chunk);
  if (lines.valueBegin == chunk.at) {
    // Most lines lie whole in the chunk: they are read where they lie.
    const char* const valueBegin = lines.valueBegin;
    lines.valueBegin = nullptr;
    const char* const next =
        lineEnd < chunk.end ? nextLineWhenWhole(lines, chunk, valueBegin, lineEnd) : nullptr;
    if (next != nullptr) {
      const auto length = static_cast<size_t>(lineEnd - valueBegin);
      lines.valueText = lines.phase == Phase::value
                            ? keptValue(std::string_view(valueBegin, length), lines.numericPastCap,
                                        lines.value, lines.valueCut)
                            : std::string_view();
      lines.lineOpen = false;
      lines.phase = Phase::lineStart;
      chunk.at = next;
      return true;
    }
  }
  if (lineEnd > chunk.at) {
    if (lines.phase == Phase::value) {
      appendValue(lines, chunk.at, static_cast<size_t>(lineEnd - chunk.at));
    }
    lines.lastValueByte = static_cast<unsigned char>(lineEnd[-1]);
  }
  if (lineEnd == chunk.end) {
    chunk.at = chunk.end;
    return false;
  }
  endPhysicalLine(lines, *lineEnd);
  chunk.at = lineEnd + 1;
  return false;
}

}  // namespace

bool atLineStart(const VCardLines& lines) {
  return lines.phase == Phase::lineStart && !lines.lineOpen && !lines.afterCR && !lines.softBreak &&
         lines.markBytes == 0;
}

std::string_view keptValue(std::string_view value, bool numericPastCap, std::string& kept,
                           bool& cut) {
  if (value.size() <= kMaxVCardValueBytes) return value;
  if (!numericPastCap) {
    cut = true;
    return value.substr(0, kMaxVCardValueBytes);
  }
  kept.assign(value);
  finishNumericCharacters(kept, 0);
  return kept;
}

VCardChunk vcardChunk(std::string_view bytes) {
  return {bytes.data(), bytes.data(), bytes.data() + bytes.size()};
}

VCardLineEvent readVCardLines(VCardLines& lines, VCardChunk& chunk, FoldedBlank foldedBlank) {
  while (chunk.at < chunk.end) {
    if (lines.afterCR) {
      lines.afterCR = false;
      if (*chunk.at == '\n') {
        ++chunk.at;
        continue;
      }
    }
    switch (lines.phase) {
      case Phase::lineStart:
        if (readLineStart(lines, chunk, foldedBlank)) return VCardLineEvent::lineEnds;
        break;
      case Phase::header:
        if (readHeaderBytes(lines, chunk)) return VCardLineEvent::valueStarts;
        break;
      case Phase::value:
      case Phase::skippedValue:
        if (lines.phase == Phase::value && !lines.keepValue) lines.phase = Phase::skippedValue;
        if (readValueBytes(lines, chunk)) return VCardLineEvent::lineEnds;
        break;
    }
  }
  return VCardLineEvent::needBytes;
}

bool endVCardLines(VCardLines& lines) {
  const bool open = lines.lineOpen;
  endLine(lines);
  return open;
}

void startVCardLines(VCardLines& lines) {
  lines.phase = Phase::lineStart;
  lines.interruptedPhase = Phase::lineStart;
  lines.lineOpen = false;
  lines.afterCR = false;
  lines.softBreak = false;
  lines.markBytes = 0;
  lines.lastValueByte = 0;
  lines.hasValue = false;
  lines.valueBegin = nullptr;
}

}  // namespace peerdex::contacts_store
