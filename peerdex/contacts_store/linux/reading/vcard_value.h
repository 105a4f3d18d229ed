#pragma once

// Turning the raw value of one vCard property into text: transfer encoding,
// character set, UTF-8 repair, backslash escapes and structured components.

#include <string>
#include <string_view>

namespace peerdex::contacts_store {

// How a property's value is carried in its line (ENCODING=…).
enum class TransferEncoding : unsigned char {
  none,
  quotedPrintable,  // QUOTED-PRINTABLE (vCard 2.1)
  base64,           // BASE64 (vCard 2.1) or b (3.0)
};

// How a property's value was written, from its parameters.
struct ValueEncoding {
  TransferEncoding transfer = TransferEncoding::none;
  std::string_view charset;  // CHARSET=…; empty means UTF-8
  // The value was cut at kMaxVCardValueBytes: what the cut left incomplete
  // at its end (a character, an escape, a group of base64 characters) is
  // dropped, not taken for a bad byte.
  bool cut = false;
};

// Whether `value` is ASCII without a backslash: written in no transfer
// encoding and naming no charset, such a value is its own text, which
// neither decoding nor unescaping changes.
bool isAsciiWithoutEscapes(std::string_view value);

// Buffers that decoding reuses from one value to the next.
struct ValueScratch {
  std::string decoded;
  std::string converted;
};

// The text of `raw` under `encoding`: quoted-printable or base64 undone (a
// value that is not base64 is taken as written, as an '=' that escapes
// nothing is), `charset` converted to UTF-8 (ISO-8859-16 by a table of our
// own, any other by ICU; one ICU does not know is read as UTF-8) and every
// ill-formed sequence replaced by U+FFFD. The backslash escapes are still
// in place. The view points into `raw` or into
// `scratch` and stays valid until either changes.
std::string_view decodeVCardValue(std::string_view raw, const ValueEncoding& encoding,
                                  ValueScratch& scratch);

// Whether `charset` names UTF-8; the empty one does.
bool namesUtf8(std::string_view charset);

// Sets `out` to `text` with the escapes \n \N \, \; \\ undone; any other
// backslash stays as written.
void unescapeVCardText(std::string_view text, std::string& out);

// Splits the first component off the structured value `rest` (up to the
// first ';' that is not escaped) and returns it still escaped; `rest` keeps
// what follows that ';', or becomes empty.
std::string_view takeVCardComponent(std::string_view& rest);

}  // namespace peerdex::contacts_store
