#pragma once

// Level words: how the caller's word is read and which log type it selects.

#include <string>
#include <string_view>

#include "tidewrit/unified_log.h"

namespace tidewrit {

// `word` upper-cased by the Unicode default full case mapping, the same in
// every locale ("ınfo" gives "INFO", "ß" gives "SS"). Bytes that are not
// valid UTF-8 are kept as they are.
std::string upperCasedLevel(std::string_view word);

// The log type `level` (already upper-cased) selects: DEBUG, INFO, and
// WARN, WARNING and ERROR as error; any other text selects the default type.
unified_log::LogType logTypeForLevel(std::string_view level);

}  // namespace tidewrit
