// The unified log on macOS: a thin pass-through to the system's log.

#include <mach-o/ldsyms.h>
#include <os/log.h>

#include <cstring>
#include <forward_list>

#include "tidewrit/argument_record.h"
#include "tidewrit/unified_log.h"

namespace tidewrit::unified_log {

struct Log {
  os_log_t handle;
};

namespace {

// The log reads format strings from this section of the calling image, so
// the one format the tool writes has its copy there.
__attribute__((section("__TEXT,__oslogstring,cstring_literals")))
const char publicStringFormatInImage[] = "%{public}s";

std::forward_list<Log>& handles() {
  static std::forward_list<Log> created;
  return created;
}

os_log_type_t platformType(LogType type) {
  switch (type) {
    case LogType::debug:
      return OS_LOG_TYPE_DEBUG;
    case LogType::info:
      return OS_LOG_TYPE_INFO;
    case LogType::error:
      return OS_LOG_TYPE_ERROR;
    case LogType::defaultType:
      break;
  }
  return OS_LOG_TYPE_DEFAULT;
}

}  // namespace

Log* logCreate(const char* subsystem, const char* category) {
  return &handles().emplace_front(Log{os_log_create(subsystem, category)});
}

bool logTypeEnabled(Log* log, LogType type) {
  return log != nullptr && os_log_type_enabled(log->handle, platformType(type));
}

void logImpl(const void* imageHeader, Log* log, LogType type, const char* format,
             const std::uint8_t* buffer, std::uint32_t size) {
  if (log == nullptr || !decodePublicString(format, buffer, size)) return;
  // The entry call takes the record as writable memory: it gets a copy of
  // its own, so whatever it does with those bytes touches none of ours.
  ArgumentRecord record{};
  std::memcpy(record.data(), buffer, record.size());  // decoded: exactly this size
  _os_log_impl(const_cast<void*>(imageHeader), log->handle, platformType(type),
               publicStringFormatInImage, record.data(), static_cast<std::uint32_t>(record.size()));
}

const void* ownImageHeader() { return &_mh_execute_header; }

}  // namespace tidewrit::unified_log
