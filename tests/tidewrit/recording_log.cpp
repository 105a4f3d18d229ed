#include "recording_log.h"

#include <cstring>
#include <forward_list>

namespace tidewrit::unified_log {

struct Log {
  std::string subsystem;
  std::string category;
};

namespace {

std::forward_list<Log>& handles() {
  static std::forward_list<Log> created;
  return created;
}

const char imageHeaderStandIn = 0;

}  // namespace

Log* logCreate(const char* subsystem, const char* category) {
  testing::recordedLog().calls.emplace_back("create");
  return &handles().emplace_front(Log{subsystem, category});
}

bool logTypeEnabled(Log* /*log*/, LogType type) {
  testing::recordedLog().calls.emplace_back("enabled");
  testing::recordedLog().typesAsked.push_back(type);
  return testing::recordedLog().keepsEntries;
}

void logImpl(const void* imageHeader, Log* log, LogType type, const char* format,
             const std::uint8_t* buffer, std::uint32_t size) {
  testing::recordedLog().calls.emplace_back("impl");
  testing::RecordedEntry entry{imageHeader,   log->subsystem,
                               log->category, type,
                               format,        std::vector<std::uint8_t>(buffer, buffer + size),
                               std::nullopt};
  if (size == 12) {
    const char* text = nullptr;
    std::memcpy(&text, buffer + 4, sizeof text);
    entry.message = text;
  }
  testing::recordedLog().entries.push_back(std::move(entry));
}

const void* ownImageHeader() { return &imageHeaderStandIn; }

}  // namespace tidewrit::unified_log

namespace tidewrit::testing {

RecordedLog& recordedLog() {
  static RecordedLog log;
  return log;
}

void resetRecordedLog() {
  recordedLog() = RecordedLog{};
  unified_log::handles().clear();
}

}  // namespace tidewrit::testing
