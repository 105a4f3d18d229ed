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

// One chunk being read: its bytes from `at` to `end`, of those from
// `begin`.
struct VCardChunk {
  const char* begin;
  const char* at;
  const char* end;
};

// Where the parts of a property line that lies whole in one chunk lie.
struct WholeLine {
  VCardProperty property = VCardProperty::other;
  const char* begin = nullptr;
  const char* nameEnd = nullptr;  // the ';' before the parameters, or the colon
  const char* colon = nullptr;    // before the value
  const char* lineEnd = nullptr;  // the CR or LF after the value
  const char* next = nullptr;     // where the next line begins
  // Of a header within the line's first kLineHeadBytes: a bit for each
  // byte from `begin` that is the name's ';' or a ';' or '.' after it (and
  // perhaps some past the colon); all set for a longer header. Where the
  // parameters may begin follows (mayNameEncoding), when a line needs it.
  uint32_t nameStops = 0;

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
// lie in its head. False when the line is one for readVCardLines.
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
  const auto nameLength = static_cast<size_t>(line.nameEnd - nameBegin);
  line.property = nameLength < kNameBits.size()
                      ? propertyNamedBy(wordBefore(nameBegin, end), nameLength)
                      : VCardProperty::other;
  line.begin = begin;
  line.nameStops = ~uint32_t{0};
  return true;
}

// How many bytes of a line its head is: most headers lie in them, and the
// masks of the head say where everything is.
inline constexpr int kLineHeadBytes = 2 * kByteBlockSize;

// What the masks of a line's head say, a bit for each byte.
struct HeadMasks {
  uint32_t lineEnds = 0;     // CR and LF
  uint32_t headerStops = 0;  // and ':' and '"': the header ends at the first
  uint32_t nameStops = 0;    // and ';' and '.'
  uint64_t firstWord = 0;    // the eight bytes at the line's start, as wordBefore reads them
};

// The masks of `block`, whose first `shift` bytes lie before the line, and
// `firstWord`, the line's first eight bytes.
inline HeadMasks headMasksOf(const ByteBlock& block, int shift, uint64_t firstWord) {
  const ByteBlock lineEnds = bytesAmong<'\r', '\n'>(block);
  const ByteBlock headerStops = lineEnds | bytesAmong<':', '"'>(block);
  return {maskOf(lineEnds) >> shift, maskOf(headerStops) >> shift,
          maskOf(headerStops | bytesAmong<';', '.'>(block)) >> shift, firstWord};
}

// The masks of the kByteBlockSize bytes at `at` in the chunk `chunk`, or
// of those before its end, which then are the block's last.
inline HeadMasks headMasksAt(const VCardChunk& chunk, const char* at) {
  if (chunk.end - at >= kByteBlockSize) {
    const ByteBlock block = loadByteBlock(at);
    return headMasksOf(block, 0, firstWordOf(block));
  }
  if (chunk.end - chunk.begin >= kByteBlockSize) {
    // Most chunks are whole files: their last line is read from the block
    // that ends where they end.
    return headMasksOf(loadByteBlock(chunk.end - kByteBlockSize),
                       kByteBlockSize - static_cast<int>(chunk.end - at),
                       wordBefore(at, chunk.end));
  }
  // Past the chunk's end this block holds zeros, as wordBefore would.
  const ByteBlock block = loadLastBytes(at, chunk.end);
  return headMasksOf(block, 0, firstWordOf(block));
}

// The same when the header lies in the line's head, as most do.
inline bool wholeLineInHead(const VCardChunk& chunk, WholeLine& line) {
  const char* const begin = chunk.at;
  const char* const end = chunk.end;
  HeadMasks masks = headMasksAt(chunk, begin);
  int headBytes = kByteBlockSize;
  if (masks.headerStops == 0) {
    if (end - begin <= kByteBlockSize) return false;  // no header ends in the chunk
    const HeadMasks more = headMasksAt(chunk, begin + kByteBlockSize);
    if (more.headerStops == 0) return wholeLineByScans(begin, end, line);
    masks = {masks.lineEnds | more.lineEnds << kByteBlockSize, more.headerStops << kByteBlockSize,
             masks.nameStops | more.nameStops << kByteBlockSize, masks.firstWord};
    headBytes = kLineHeadBytes;
  }
  // The header ends at its ':', unless a '"' or a line end comes first.
  const int colon = std::countr_zero(masks.headerStops);
  if (begin[colon] != ':') return false;
  // The name ends at the first ';' or the colon, after the last '.' of a
  // group. The line-by-line reading trims blanks off its ends: such a line
  // is its to read.
  uint32_t nameStops = masks.nameStops;
  int nameBegin = 0;
  int nameEnd = std::countr_zero(nameStops);
  while (begin[nameEnd] == '.') {
    nameBegin = nameEnd + 1;
    nameStops &= nameStops - 1;
    nameEnd = std::countr_zero(nameStops);
  }
  if (nameEnd > nameBegin && isBlank(begin[nameEnd - 1])) return false;
  const auto nameLength = static_cast<size_t>(nameEnd - nameBegin);
  line.property =
      nameLength < kNameBits.size()
          ? propertyNamedBy(nameBegin == 0 ? masks.firstWord : wordBefore(begin + nameBegin, end),
                            nameLength)
          : VCardProperty::other;
  line.begin = begin;
  line.nameEnd = begin + nameEnd;
  line.colon = begin + colon;
  line.nameStops = nameStops;
  if (const uint32_t valueEnds = masks.lineEnds >> colon >> 1; valueEnds != 0) {
    line.lineEnd = line.colon + 1 + std::countr_zero(valueEnds);
    return true;
  }
  // The head held every byte left: the line does not end in the chunk.
  if (end - begin <= headBytes) return false;
  line.lineEnd = findFirstOf<'\r', '\n'>(begin + headBytes, end);
  return line.lineEnd < end;
}

// Whether `c` may begin a line that wholeLineAt reads: the line-by-line
// reading knows what a blank (a fold, or a name to trim) and a byte-order
// mark there mean.
constexpr bool beginsWholeLine(char c) { return !(isBlank(c) || c == kByteOrderMarkLead); }

// Reads into `line` the property line at `chunk.at`, at the start of a line
// (atLineStart of vcard_lines.h) whose first byte beginsWholeLine, when it
// is plain enough to be read in one go: its header holds no '"', its name
// does not end with a blank, the header is no longer than
// kMaxVCardHeaderBytes, it ends in the chunk, and the next line begins in
// the chunk with a byte that beginsWholeLine (a blank would fold it in),
// or the chunk `endsStream`. False otherwise: readVCardLines reads that
// line. Moves nothing; the caller moves `chunk.at` to `line.next` once it
// takes the line, unless the value is quoted-printable and ends in '=', a
// soft break that joins the next line: that one too is left to
// readVCardLines.
inline bool wholeLineAt(const VCardChunk& chunk, EndsStream endsStream, WholeLine& line) {
  const char* const end = chunk.end;
  if (!wholeLineInHead(chunk, line)) return false;
  const char* next = line.lineEnd + 1;
  if (*line.lineEnd == '\r' && next < end && *next == '\n') ++next;
  line.next = next;
  // At the end of the stream nothing follows that could fold into the line.
  if (next == end) return endsStream == EndsStream::yes;
  return beginsWholeLine(*next);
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

// The same for the parameters of `line`, in a text that ends at `end`:
// where its header lies in its head, told from where they may begin.
inline bool mayNameEncoding(const WholeLine& line, const char* end) {
  if (line.nameStops == ~uint32_t{0}) return mayNameEncoding(line.parameters(), end);
  // After the name's ';', a parameter begins after each ';' (and, to be
  // sure, each '.') before the colon.
  const uint32_t beforeColon = (uint32_t{1} << (line.colon - line.begin)) - 1;
  for (uint32_t starts = (line.nameStops << 1) & beforeColon; starts != 0; starts &= starts - 1) {
    const char c = line.begin[std::countr_zero(starts)];
    const char upper = static_cast<char>(c & '\xDF');
    if (upper == 'Q' || upper == 'B' || upper == 'E' || upper == 'C' || isBlank(c)) return true;
  }
  return false;
}

}  // namespace peerdex::contacts_store
