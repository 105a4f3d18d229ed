#pragma once

// ISO-8859-16 (Latin-10: Romanian, with its comma-below Ș and Ț, and the
// other South-Eastern European languages), which ICU has no converter for.
// It is one table of 96 characters above ASCII and the C1 controls, so it
// is converted by a table of our own.

#include <string>
#include <string_view>

namespace peerdex::contacts_store {

// Whether `charset` names ISO-8859-16, by any of its registered names, in
// any letter case and punctuation ("ISO-8859-16", "latin10", "iso-ir-226").
bool namesIso885916(std::string_view charset);

// Sets `out` to `bytes`, read as ISO-8859-16, in UTF-8. Every byte is a
// character, so the result is always well-formed.
void iso885916ToUtf8(std::string_view bytes, std::string& out);

}  // namespace peerdex::contacts_store
