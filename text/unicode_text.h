#pragma once

// The Unicode text services that handles and the numbers and addresses of
// the address book are counted and compared with. Every text is UTF-8;
// every count is in user-perceived characters (extended grapheme
// clusters). ASCII text is answered without ICU, exactly as ICU answers it
// (through_icu below, which a test and the ascii_shortcuts fuzz target
// compare with the shortcuts). Every function here throws std::bad_alloc
// when memory runs out, ICU's included.

#include <string>
#include <string_view>
#include <vector>

namespace velloway::text {

// The characters of `text`, each a view into it.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// `text` lower-cased by the default full case mapping, whatever the locale.
std::string lowercased(std::string_view text);

// Sets `out` to lowercased of `text`, reusing the room `out` holds; `text`
// must not view `out`'s own bytes.
void lowercaseInto(std::string_view text, std::string& out);

namespace through_icu {

// graphemeClusters and lowercased of `text`, through ICU alone.
std::vector<std::string_view> graphemeClusters(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace through_icu

}  // namespace velloway::text
