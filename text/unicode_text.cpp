#include "text/unicode_text.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>

#include <memory>

#include "text/ascii.h"
#include "text/out_of_memory.h"

namespace velloway::text {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// One character break iterator serves the whole run; opening one is the
// expensive part, resetting its text is cheap. Null if ICU has no data.
UBreakIterator* characterBreaks() {
  static const std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    throwIfOutOfMemory(status);  // tried again on the next call
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened
                                                                                  : nullptr);
  }();
  return iterator.get();
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Likewise one root-locale case map: the root locale ("") keeps Turkish or
// Lithuanian rules out, whatever the user's locale is. Null if ICU cannot
// open one.
const UCaseMap* rootCaseMap() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    throwIfOutOfMemory(status);  // tried again on the next call
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return map.get();
}

// Sets `out` (whose bytes `text` must not view) to `text` lower-cased by ICU,
// in the room `out` already has where it is enough.
void icuLowercaseInto(std::string_view text, std::string& out) {
  const UCaseMap* map = rootCaseMap();
  if (map == nullptr) {
    out.assign(text);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const auto mapInto = [&] {
    status = U_ZERO_ERROR;
    return ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &status);
  };
  out.resize(text.size());
  int32_t length = mapInto();
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(length));
    length = mapInto();
  }
  throwIfOutOfMemory(status);
  if (U_FAILURE(status)) {
    out.assign(text);
    return;
  }
  out.resize(static_cast<size_t>(length));
}

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  if (!isAscii(text)) return through_icu::graphemeClusters(text);
  // In ASCII every byte is a character of its own, except that CR LF is one.
  std::vector<std::string_view> characters;
  characters.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    characters.push_back(text.substr(i, length));
    i += length - 1;
  }
  return characters;
}

std::string lowercased(std::string_view text) {
  std::string lowered;
  lowercaseInto(text, lowered);
  return lowered;
}

void lowercaseInto(std::string_view text, std::string& out) {
  if (!isAscii(text)) {
    icuLowercaseInto(text, out);
    return;
  }
  out.assign(text);
  for (char& c : out) c = asciiLower(c);
}

namespace through_icu {

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> characters;
  if (text.empty()) return characters;

  UBreakIterator* breaks = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  if (breaks != nullptr) ubrk_setUText(breaks, &utext, &status);
  throwIfOutOfMemory(status);
  if (breaks == nullptr || U_FAILURE(status)) {
    utext_close(&utext);
    characters.push_back(text);
    return characters;
  }
  for (int32_t start = ubrk_first(breaks), end = ubrk_next(breaks); end != UBRK_DONE;
       start = end, end = ubrk_next(breaks)) {
    characters.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  utext_close(&utext);
  return characters;
}

std::string lowercased(std::string_view text) {
  std::string lowered;
  icuLowercaseInto(text, lowered);
  return lowered;
}

}  // namespace through_icu

}  // namespace velloway::text
