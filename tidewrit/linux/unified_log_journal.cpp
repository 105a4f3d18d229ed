// The unified log on Linux: entries go to the systemd journal, or to the
// syslog socket when no journal listens.

#include <forward_list>
#include <string>

#include "tidewrit/argument_record.h"
#include "tidewrit/linux/log_delivery.h"
#include "tidewrit/unified_log.h"

// Set by the linker at the start of the executable: its ELF header.
extern "C" const char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

namespace tidewrit::unified_log {

struct Log {
  std::string subsystem;
  std::string category;
};

namespace {

// Handles live as long as the process, as the platform's do; keeping them
// here frees them at exit.
std::forward_list<Log>& handles() {
  static std::forward_list<Log> created;
  return created;
}

// Syslog severities: notice, info, debug, error.
int priorityFor(LogType type) {
  switch (type) {
    case LogType::debug:
      return 7;
    case LogType::info:
      return 6;
    case LogType::error:
      return 3;
    case LogType::defaultType:
      break;
  }
  return 5;
}

}  // namespace

Log* logCreate(const char* subsystem, const char* category) {
  return &handles().emplace_front(
      Log{subsystem != nullptr ? subsystem : "", category != nullptr ? category : ""});
}

// The journal keeps every priority unless its own configuration says
// otherwise, and that filtering happens on its side.
bool logTypeEnabled(Log* /*log*/, LogType /*type*/) { return true; }

// The image header identifies format strings on the platform's log; the
// journal takes the text itself and has no use for it.
void logImpl(const void* /*imageHeader*/, Log* log, LogType type, const char* format,
             const std::uint8_t* buffer, std::uint32_t size) {
  if (log == nullptr) return;
  const std::optional<const char*> message = decodePublicString(format, buffer, size);
  if (!message) return;
  deliverLogEntry(kSystemLogSockets, {log->subsystem, log->category, *message, priorityFor(type)});
}

const void* ownImageHeader() { return __executable_start; }

}  // namespace tidewrit::unified_log
