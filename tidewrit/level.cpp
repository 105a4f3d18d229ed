#include "tidewrit/level.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <cstdint>
#include <utility>

#include "text/ascii.h"
#include "text/out_of_memory.h"

namespace tidewrit {

namespace {

// For ASCII text the full mapping is plain a-z to A-Z, so the common level
// words never touch the Unicode tables.
std::string asciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = velloway::text::asciiUpper(c);
  return upper;
}

}  // namespace

std::string upperCasedLevel(std::string_view word) {
  if (velloway::text::isAscii(word)) return asciiUpper(word);
  // Longer than ICU can take in one piece: no level word is that long.
  if (word.size() > INT32_MAX) return std::string(word);
  std::string upper;
  icu::StringByteSink<std::string> sink(&upper);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish or Lithuanian rules, whatever LANG says.
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(word.data(), static_cast<int32_t>(word.size())),
                            sink, nullptr, status);
  velloway::text::throwIfOutOfMemory(status);
  // A word ICU cannot map matches no level; keep it as given.
  if (U_FAILURE(status)) return std::string(word);
  return upper;
}

unified_log::LogType logTypeForLevel(std::string_view level) {
  using unified_log::LogType;
  static constexpr std::array<std::pair<std::string_view, LogType>, 5> kLevels{{
      {"DEBUG", LogType::debug},
      {"INFO", LogType::info},
      {"WARN", LogType::error},
      {"WARNING", LogType::error},
      {"ERROR", LogType::error},
  }};
  for (const auto& [word, type] : kLevels) {
    if (level == word) return type;
  }
  return LogType::defaultType;
}

}  // namespace tidewrit
