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

// A property name of up to seven bytes as one number: its bytes, upper-cased,
// after its length. Names compare at once, in any letter case.
constexpr uint64_t packedName(std::string_view name) {
  uint64_t packed = name.size();
  for (const char c : name) {
    packed = packed << 8 | static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return packed;
}

// A property line that lies whole in one chunk, read in one go.
struct WholeLine {
  uint64_t name = 0;            // packedName of the name, without its group; 0 when longer
  std::string_view parameters;  // the rest of the header after the name's ';'
  std::string_view value;       // not yet cut at kMaxVCardValueBytes
  const char* next = nullptr;   // where the next line begins
};

// Where the parts of a whole line lie: its name after the group, the ':'
// before its value, and its line end. For wholeLineAt.
struct WholeLineParts {
  const char* nameBegin = nullptr;
  const char* nameEnd = nullptr;  // the ';' before the parameters, or the colon
  const char* colon = nullptr;
  const char* lineEnd = nullptr;
};

// Whether `c` ends a name: the ';' before the parameters or the ':' before
// the value. A '"', a blank or a line end there leaves the line to
// readVCardLines.
constexpr bool endsVCardName(char c) { return c == ':' || c == ';'; }

// Finds `parts` of the line at `begin`, in a text that ends at `end`, in
// its first kByteBlockSize bytes: false when its header does not lie whole
// in them, or when the line is one for readVCardLines. Most lines' headers
// are that short, and the masks of one block then tell where everything is.
inline bool wholeLinePartsInFirstBlock(const char* begin, const char* end, WholeLineParts& parts) {
  const bool wholeBlock = end - begin >= kByteBlockSize;
  const ByteBlock block = wholeBlock ? loadByteBlock(begin) : loadLastBytes(begin, end);
  const ByteBlock lineEnds = bytesAmong<'\r', '\n'>(block);
  // The header ends at its ':', unless a '"' or a line end comes first;
  // the name ends at the ';' before the parameters, or as the header does,
  // or at a blank.
  const ByteBlock headerStops = lineEnds | bytesAmong<':', '"'>(block);
  const uint32_t nameStops = maskOf(headerStops | bytesAmong<';', ' ', '\t'>(block));
  if (nameStops == 0) return false;
  const int nameEnd = std::countr_zero(nameStops);
  const uint32_t afterName = maskOf(headerStops) & (~uint32_t{0} << nameEnd);
  if (afterName == 0) return false;
  const int colon = std::countr_zero(afterName);
  if (!endsVCardName(begin[nameEnd]) || begin[colon] != ':') return false;
  const uint32_t groupDots = maskOf(equalBytes(block, '.')) & ((uint32_t{1} << nameEnd) - 1);
  parts.nameBegin = groupDots == 0 ? begin : begin + (32 - std::countl_zero(groupDots));
  parts.nameEnd = begin + nameEnd;
  parts.colon = begin + colon;
  const uint32_t valueEnds = maskOf(lineEnds) & (~uint32_t{0} << (colon + 1));
  if (valueEnds != 0) {
    parts.lineEnd = begin + std::countr_zero(valueEnds);
  } else {
    parts.lineEnd = wholeBlock ? findFirstOf<'\r', '\n'>(begin + kByteBlockSize, end) : end;
  }
  return parts.lineEnd != end;
}

// The same as wholeLinePartsInFirstBlock for any line, by a scan for each
// part.
inline bool wholeLinePartsByScans(const char* begin, const char* end, WholeLineParts& parts) {
  parts.nameEnd = findFirstOf<':', ';', '"', ' ', '\t', '\r', '\n'>(begin, end);
  if (parts.nameEnd == end || !endsVCardName(*parts.nameEnd)) return false;
  parts.colon = *parts.nameEnd == ':' ? parts.nameEnd
                                      : findFirstOf<':', '"', '\r', '\n'>(parts.nameEnd + 1, end);
  if (parts.colon == end || *parts.colon != ':') return false;
  parts.lineEnd = findFirstOf<'\r', '\n'>(parts.colon + 1, end);
  if (parts.lineEnd == end) return false;
  parts.nameBegin = parts.nameEnd;
  while (parts.nameBegin > begin && parts.nameBegin[-1] != '.') --parts.nameBegin;
  return true;
}

// The eight bytes of `word` with those that are lower-case ASCII letters
// upper-cased.
constexpr uint64_t asciiUpperBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101'0101'0101'0101;
  const uint64_t low7 = word & (kOnes * 0x7F);
  // Without the high bit no byte carries into the next: a byte's high bit
  // is set where it is at least 'a', and where it is above 'z'.
  const uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');
  const uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);
  const uint64_t lowerCase = atLeastA & ~aboveZ & ~word & (kOnes * 0x80);
  return word - (lowerCase >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

// packedName of the `length` bytes at `name`, fewer than eight, in a text
// that ends at `end`.
inline uint64_t packedNameAt(const char* name, size_t length, const char* end) {
  if (length == 0) return 0;
  if (std::endian::native == std::endian::little && end - name >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, name, sizeof word);
    // The name's first byte becomes the highest of its `length`.
    return uint64_t{length} << (8 * length) |
           asciiUpperBytes(__builtin_bswap64(word) >> (8 * (8 - length)));
  }
  return packedName(std::string_view(name, length));
}

// Reads into `line` the property line at `chunk.at`, at the start of a line
// (atLineStart of vcard_lines.h), when it is plain enough to be read in one
// go: its header holds no '"' nor a blank in its name, and is no longer
// than kMaxVCardHeaderBytes, it ends in the chunk, and the next line begins
// in the chunk with neither a blank that folds it in nor a byte-order mark,
// or the chunk `endsStream`. False otherwise: readVCardLines reads that
// line. Moves nothing; the caller moves `chunk.at` to `line.next` once it
// takes the line, unless the value is quoted-printable and ends in '=', a
// soft break that joins the next line: that one too is left to
// readVCardLines.
inline bool wholeLineAt(const VCardChunk& chunk, EndsStream endsStream, WholeLine& line) {
  constexpr char kByteOrderMarkLead = '\xEF';
  const char* const begin = chunk.at;
  const char* const end = chunk.end;
  const char first = *begin;
  // A blank or a byte-order mark at the line start: the line-by-line
  // reading knows what each means.
  if (first == ' ' || first == '\t' || first == kByteOrderMarkLead) return false;
  WholeLineParts parts;
  if (!wholeLinePartsInFirstBlock(begin, end, parts) && !wholeLinePartsByScans(begin, end, parts)) {
    return false;
  }
  if (static_cast<size_t>(parts.colon - begin) > kMaxVCardHeaderBytes) return false;
  const char* next = parts.lineEnd + 1;
  if (*parts.lineEnd == '\r' && next < end && *next == '\n') ++next;
  // At the end of the stream nothing follows that could fold into the line.
  if (next == end ? endsStream == EndsStream::no
                  : *next == ' ' || *next == '\t' || *next == kByteOrderMarkLead) {
    return false;
  }
  const auto nameLength = static_cast<size_t>(parts.nameEnd - parts.nameBegin);
  line.name = nameLength < 8 ? packedNameAt(parts.nameBegin, nameLength, end) : 0;
  line.parameters = parts.nameEnd < parts.colon
                        ? std::string_view(parts.nameEnd + 1,
                                           static_cast<size_t>(parts.colon - parts.nameEnd - 1))
                        : std::string_view();
  line.value =
      std::string_view(parts.colon + 1, static_cast<size_t>(parts.lineEnd - parts.colon - 1));
  line.next = next;
  return true;
}

}  // namespace peerdex::contacts_store
