#pragma once

// The unified log as the tool uses it: a handle per (subsystem, category),
// a question whether a type is kept, and the raw entry call that takes a
// format and an encoded argument record. Names and values follow the
// platform's log so the tool reads as it would against the system. The
// platform side behind it is chosen by CMake; tests link a recording double.

#include <cstdint>

namespace tidewrit::unified_log {

// The log types the tool writes, with the platform's numeric values. The
// fault type exists there too but nothing here selects it.
enum class LogType : std::uint8_t {
  defaultType = 0x00,
  info = 0x01,
  debug = 0x02,
  error = 0x10,
};

// A log handle, owned by the platform side and valid until the process ends.
struct Log;

// The handle for `subsystem` and `category` (NUL-terminated UTF-8). Never
// fails; the texts are copied.
Log* logCreate(const char* subsystem, const char* category);

// True when `log` keeps entries of `type`.
bool logTypeEnabled(Log* log, LogType type);

// Writes one entry of `type` to `log`. `format` names how the `size` bytes
// at `buffer` (the argument record) are read; `imageHeader` is the calling
// image's own header. A format or record the platform side does not
// understand writes nothing. Reports nothing back.
void logImpl(const void* imageHeader, Log* log, LogType type, const char* format,
             const std::uint8_t* buffer, std::uint32_t size);

// The header of the image this code is linked into, as `logImpl` expects it.
const void* ownImageHeader();

}  // namespace tidewrit::unified_log
