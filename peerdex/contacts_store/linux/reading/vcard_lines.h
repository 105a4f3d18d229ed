#pragma once

// The first stage of the vCard parser: splitting text that arrives in chunks
// into property lines. A plain line that lies whole in its chunk is read in
// one go (wholeLineAt of whole_line.h); any other line by line
// (readVCardLines), which
// joins folded lines and quoted-printable soft breaks, drops byte-order
// marks at line starts, and bounds what one line can make it keep. It knows
// nothing of cards.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "peerdex/contacts_store/linux/reading/whole_line.h"

namespace peerdex::contacts_store {

// What a folded line's leading blank is: vCard 2.1 folds only at white
// space and keeps it, 3.0 and 4.0 drop it.
enum class FoldedBlank : unsigned char { dropped, kept };

// Where reading stopped.
enum class VCardLineEvent : unsigned char {
  needBytes,    // the chunk is used up
  valueStarts,  // `header` is complete, up to the ':' before the value
  lineEnds,     // a property line is complete: `header`, and `value` when kept
};

// The line being read, and what the caller reads and sets of it.
struct VCardLines {
  enum class Phase : unsigned char { lineStart, header, value, skippedValue };
  Phase phase = Phase::lineStart;
  Phase interruptedPhase = Phase::lineStart;  // where the last physical line ended
  bool lineOpen = false;                      // a property line has started and may continue
  bool afterCR = false;    // a CR ended the last line; an LF right after belongs to it
  bool softBreak = false;  // a quoted-printable "=" ended the last line
  bool headerQuoted = false;
  unsigned char markBytes = 0;  // bytes of a byte-order mark seen at this line start
  unsigned char lastValueByte = 0;

  // For the caller, valid at the events: the header (at valueStarts and
  // lineEnds) and the value (at lineEnds). A line that lies whole in one
  // chunk, unfolded, is viewed where it lies; any other is put together in
  // `header` and `value`, which the views then show.
  // Of a header longer than kMaxVCardHeaderBytes (headerTooLong), its
  // name and the parameters that lie whole below the cap.
  std::string_view headerText;
  bool headerTooLong = false;
  bool hasValue = false;       // the ':' before the value was seen
  std::string_view valueText;  // bounded as keptValue says; empty unless kept
  bool valueCut = false;       // valueText is the value cut at kMaxVCardValueBytes
  std::string header;
  std::string value;
  const char* valueBegin = nullptr;  // in the chunk, until the value's first line is read

  // Set by the caller at valueStarts: whether to keep the value, whether
  // it is quoted-printable (whose "=" at a line end joins the next line),
  // and whether past the cap it keeps its numeric characters (keptValue).
  bool keepValue = false;
  bool quotedPrintable = false;
  bool numericPastCap = false;
  size_t numericFrom = 0;  // where keepNumericCharacters goes on, once the value passed the cap
  bool pastCap = false;
};

// `bytes` as a chunk to read from its start.
VCardChunk vcardChunk(std::string_view bytes);

// What is kept of `value`, a property's value as read: all of it up to
// kMaxVCardValueBytes. Past that its first kMaxVCardValueBytes, and `cut`
// is set; or, `numericPastCap` (a TEL value in UTF-8 as written), its
// numeric characters (vcard_number_value.h), put together in `kept`.
std::string_view keptValue(std::string_view value, bool numericPastCap, std::string& kept,
                           bool& cut);

// Reads `chunk` on into `lines` until the next event, folding by
// `foldedBlank`, and returns it.
VCardLineEvent readVCardLines(VCardLines& lines, VCardChunk& chunk, FoldedBlank foldedBlank);

// Whether `lines` stands at the start of a line, with nothing of the last
// one pending, where wholeLineAt (whole_line.h) may read the next.
bool atLineStart(const VCardLines& lines);

// Ends the text: true when a property line was open, which is then complete
// as at lineEnds.
bool endVCardLines(VCardLines& lines);

// Makes `lines` ready for new text, dropping what is left of the last.
void startVCardLines(VCardLines& lines);

}  // namespace peerdex::contacts_store
