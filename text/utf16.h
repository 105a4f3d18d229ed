#pragma once

// UTF-16 to UTF-8, for texts that arrive as UTF-16 code units (the
// platform's own strings on macOS).

#include <string>
#include <string_view>

namespace velloway::text {

// `units` as UTF-8, every character kept, U+0000 included. A surrogate
// without its partner is no character at all; it becomes U+FFFD, so the
// result is always well-formed and the place of the damage stays visible.
std::string utf8FromUtf16(std::u16string_view units);

}  // namespace velloway::text
