#pragma once

// The fast path of the vCard parser's first stage: a property line that
// lies whole in its chunk, plain enough to be read in one go. Most lines of
// most files are read so; wholeLineAt alone decides which, and leaves any
// other to the line-by-line reading (readVCardLines of vcard_lines.h).
// Inline, because the parser's loop over lines runs it for every line.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "peerdex/contacts_store/linux/reading/byte_block.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "peerdex/contacts_store/linux/reading/vcard_property_name.h"

namespace peerdex::contacts_store {

// What is kept of a header (a property's name and parameters): what
// decides how its value is read (the name, ENCODING, CHARSET) comes first
// in every export and fits many times over. Of a longer one the parameters
// that lie whole below the cap are kept; the rest, and with it what a
// hostile file could make us keep, are dropped, never the property or its
// value.
inline constexpr size_t kMaxVCardHeaderBytes = size_t{4} * 1024;

// One chunk being read: its bytes from `at` to `end`.
struct VCardChunk {
  const char* at;
  const char* end;
};

// Where the parts of a property line that lies whole in one chunk lie.
struct WholeLine {
  VCardProperty property = VCardProperty::other;
  const char* nameEnd = nullptr;  // the ';' before the parameters, or the colon
  const char* colon = nullptr;    // before the value
  const char* lineEnd = nullptr;  // the CR or LF after the value
  const char* next = nullptr;     // where the next line begins

  // The rest of the header after the name's ';'.
  std::string_view parameters() const {
    return nameEnd < colon ? std::string_view(nameEnd + 1, colon) : std::string_view();
  }
  // Not yet cut at kMaxVCardValueBytes.
  std::string_view value() const { return {colon + 1, lineEnd}; }
  // Whether the value ends in '=': quoted-printable, a soft break.
  bool valueEndsInEquals() const { return lineEnd > colon + 1 && lineEnd[-1] == '='; }
};

// The lead byte of a byte-order mark, which the line-by-line reading drops
// where a line begins.
inline constexpr char kByteOrderMarkLead = '\xEF';

// The eight bytes at `at` as they lie in memory, or those before `end`
// followed by zeros.
inline uint64_t wordBefore(const char* at, const char* end) {
  uint64_t word = 0;
  if (end - at >= 8) {
    std::memcpy(&word, at, sizeof word);
  } else {
    std::memcpy(&word, at, static_cast<size_t>(end - at));
  }
  return word;
}

// Whether `c` is a blank, which the line-by-line reading trims off the
// ends of a name.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Finds the parts of the line at `begin`, in a text that ends at `end`, by
// a scan for each, and its name's property: any line whose header does not
// lie in its first block. False when the line is one for readVCardLines.
inline bool wholeLineByScans(const char* begin, const char* end, WholeLine& line) {
  line.nameEnd = findFirstOf<':', ';', '"', ' ', '\t', '\r', '\n', kByteOrderMarkLead>(begin, end);
  if (line.nameEnd == end || !(*line.nameEnd == ':' || *line.nameEnd == ';')) return false;
  line.colon = *line.nameEnd == ':' ? line.nameEnd
                                    : findFirstOf<':', '"', '\r', '\n'>(line.nameEnd + 1, end);
  if (line.colon == end || *line.colon != ':') return false;
  if (static_cast<size_t>(line.colon - begin) > kMaxVCardHeaderBytes) return false;
  line.lineEnd = findFirstOf<'\r', '\n'>(line.colon + 1, end);
  if (line.lineEnd == end) return false;
  const char* nameBegin = line.nameEnd;
  while (nameBegin > begin && nameBegin[-1] != '.') --nameBegin;
  line.property =
      propertyNamedBy(wordBefore(nameBegin, end), static_cast<size_t>(line.nameEnd - nameBegin));
  return true;
}

// The same when the header lies in the line's first kByteBlockSize bytes,
// as most do: the masks of that one block say where everything is but, for
// a longer line, its end.
inline bool wholeLineInFirstBlock(const char* begin, const char* end, WholeLine& line) {
  const ByteBlock block = loadBytesBefore(begin, end);
  const ByteBlock lineEnds = bytesAmong<'\r', '\n'>(block);
  // The header ends at its ':', unless a '"' or a line end comes first.
  const ByteBlock headerStops = lineEnds | bytesAmong<':', '"'>(block);
  const uint32_t headerStopMask = maskOf(headerStops);
  if (headerStopMask == 0) return wholeLineByScans(begin, end, line);
  const int colon = std::countr_zero(headerStopMask);
  if (begin[colon] != ':') return false;
  // The name ends at the first ';' or the colon, after the last '.' of a
  // group. The line-by-line reading trims blanks off its ends, and drops a
  // byte-order mark where the line begins: such a line is its to read.
  uint32_t nameStops = maskOf(headerStops | bytesAmong<';', '.'>(block));
  int nameBegin = 0;
  int nameEnd = std::countr_zero(nameStops);
  while (begin[nameEnd] == '.') {
    nameBegin = nameEnd + 1;
    nameStops &= nameStops - 1;
    nameEnd = std::countr_zero(nameStops);
  }
  if (isBlank(begin[0]) || begin[0] == kByteOrderMarkLead ||
      (nameEnd > 0 && isBlank(begin[nameEnd - 1]))) {
    return false;
  }
  const uint64_t nameWord =
      nameBegin == 0 ? firstWordOf(block) : wordBefore(begin + nameBegin, end);
  line.property = propertyNamedBy(nameWord, static_cast<size_t>(nameEnd - nameBegin));
  line.nameEnd = begin + nameEnd;
  line.colon = begin + colon;
  if (const uint32_t valueEnds = maskOf(lineEnds) >> colon >> 1; valueEnds != 0) {
    line.lineEnd = line.colon + 1 + std::countr_zero(valueEnds);
    return true;
  }
  // The block held every byte left: the line does not end in the chunk.
  if (end - begin <= kByteBlockSize) return false;
  line.lineEnd = findFirstOf<'\r', '\n'>(begin + kByteBlockSize, end);
  return line.lineEnd < end;
}

// Reads into `line` the property line at `chunk.at`, at the start of a line
// (atLineStart of vcard_lines.h), when it is plain enough to be read in one
// go: its header holds no '"', its name neither begins nor ends with a
// blank nor begins with a byte-order mark, the header is no longer than
// kMaxVCardHeaderBytes, it ends in the chunk, and the
// next line begins in the chunk with neither a blank that folds it in nor a
// byte-order mark, or the chunk `endsStream`. False otherwise:
// readVCardLines reads that line. Moves nothing; the caller moves
// `chunk.at` to `line.next` once it takes the line, unless the value is
// quoted-printable and ends in '=', a soft break that joins the next line:
// that one too is left to readVCardLines.
inline bool wholeLineAt(const VCardChunk& chunk, EndsStream endsStream, WholeLine& line) {
  const char* const begin = chunk.at;
  const char* const end = chunk.end;
  if (!wholeLineInFirstBlock(begin, end, line)) return false;
  const char* next = line.lineEnd + 1;
  if (*line.lineEnd == '\r' && next < end && *next == '\n') ++next;
  line.next = next;
  // At the end of the stream nothing follows that could fold into the line.
  if (next == end) return endsStream == EndsStream::yes;
  return !(*next == ' ' || *next == '\t' || *next == kByteOrderMarkLead);
}

// Whether `parameters`, the header after the name's ';', in a text that
// ends at `end`, may hold one that readVCardParameters reads: false only
// when none begins with the first letter of QUOTED-PRINTABLE, BASE64,
// ENCODING or CHARSET, nor with a blank (TYPE=CELL and the like), which
// leaves the value plain. Every ';' counts as a split, quoted or not: that
// finds more beginnings, never fewer.
inline bool mayNameEncoding(std::string_view parameters, const char* end) {
  const char* at = parameters.data();
  const char* const stop = at + parameters.size();
  uint32_t startsAfterLastBlock = 1;  // the first parameter's
  for (; at < stop; at += kByteBlockSize) {
    const ByteBlock block = loadBytesBefore(at, end);
    const uint32_t inside = stop - at >= kByteBlockSize ? (uint32_t{1} << kByteBlockSize) - 1
                                                        : (uint32_t{1} << (stop - at)) - 1;
    const uint32_t splits = maskOf(equalBytes(block, ';'));
    const uint32_t starts = (splits << 1 | startsAfterLastBlock) & inside;
    startsAfterLastBlock = splits >> (kByteBlockSize - 1) & 1;
    // A byte and'ed with 0xDF is an upper-case letter only if it is that
    // letter in either case.
    const uint32_t mayBegin = maskOf(bytesAmong<'Q', 'B', 'E', 'C'>(withBits(block, '\xDF')) |
                                     bytesAmong<' ', '\t'>(block));
    if ((starts & mayBegin) != 0) return true;
  }
  return false;
}

}  // namespace peerdex::contacts_store
