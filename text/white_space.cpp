#include "text/white_space.h"

#include <unicode/uniset.h>

#include <cstdint>
#include <limits>
#include <new>

#include "text/out_of_memory.h"

namespace velloway::text {

namespace {

const icu::UnicodeSet& whiteSpace() {
  static const icu::UnicodeSet set = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet built(u"[\\p{Z}\\u0009-\\u000D\\u0085]", status);
    built.freeze();
    // A set left empty would trim nothing for the rest of the run; a throw
    // here leaves it to be built on the next call.
    throwIfOutOfMemory(status);
    if (built.isBogus()) throw std::bad_alloc();
    return built;
  }();
  return set;
}

bool isAsciiOtherThanWhiteSpace(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F;
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  // Most names, numbers and addresses begin and end with a printable ASCII
  // character: nothing to trim, and no need for the set.
  if (text.empty() ||
      (isAsciiOtherThanWhiteSpace(text.front()) && isAsciiOtherThanWhiteSpace(text.back()))) {
    return text;
  }
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return text;
  const icu::UnicodeSet& set = whiteSpace();
  const auto length = static_cast<int32_t>(text.size());
  const int32_t start = set.spanUTF8(text.data(), length, USET_SPAN_CONTAINED);
  if (start == length) return text.substr(0, 0);
  const int32_t end = set.spanBackUTF8(text.data(), length, USET_SPAN_CONTAINED);
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool holdsMoreThanWhiteSpace(std::string_view text) {
  return !trimWhitespaceAndNewlines(text).empty();
}

}  // namespace velloway::text
