#pragma once

// What is kept of a TEL value too long to keep whole. Past
// kMaxVCardValueBytes a value holds something besides a number, but a number
// is its digits, and a cap must not decide that a number does not exist:
// such a value keeps its numeric characters alone (every character with a
// Unicode numeric type: the digits of any script that the digit key reads,
// and the numerals that the last-ten key counts), however much else
// surrounds them. Of a run of them longer than the cap, the last
// kMaxVCardValueBytes are kept, which hold the last-ten key; the bound is
// the value's, so memory stays bounded by the cap, not by the line.

#include <cstddef>
#include <string>

namespace peerdex::contacts_store {

// Drops from `value`, UTF-8 as written, every character from byte `from` on
// that has no numeric type, keeping at the end the bytes of a character
// that more bytes may complete; past twice the cap, drops the oldest
// characters down to the cap. Returns where the kept bytes not yet looked
// at begin: the `from` of the next call, after more bytes are appended.
size_t keepNumericCharacters(std::string& value, size_t from);

// Ends `value`, kept so far by keepNumericCharacters from `from`: the rest
// is looked at, a character left incomplete at the end is dropped, and the
// last kMaxVCardValueBytes of what remains are kept, whole characters only.
void finishNumericCharacters(std::string& value, size_t from);

}  // namespace peerdex::contacts_store
