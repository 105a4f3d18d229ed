#pragma once

// A recording side of the log layer (unified_log.h) for the flow tests: it
// keeps every call instead of writing anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tidewrit/unified_log.h"

namespace tidewrit::testing {

// One call of logImpl, copied while the call lasted.
struct RecordedEntry {
  const void* imageHeader;
  std::string subsystem;  // of the handle the entry went to
  std::string category;
  unified_log::LogType type;
  std::string format;
  std::vector<std::uint8_t> record;
  // The NUL-terminated text at the address in bytes 4 to 11 of a 12-byte
  // record; absent for any other size.
  std::optional<std::string> message;
};

struct RecordedLog {
  bool keepsEntries = true;        // the answer of logTypeEnabled
  std::vector<std::string> calls;  // "create", "enabled", "impl" in call order
  std::vector<unified_log::LogType> typesAsked;
  std::vector<RecordedEntry> entries;
};

// The record of the calls since the last reset.
RecordedLog& recordedLog();

// Forgets every call and handle and keeps entries of every type again.
void resetRecordedLog();

}  // namespace tidewrit::testing
