// tidewrit: any command line reaches the entry as the journal receives it
// with the message bytes unchanged, through an argument record of exactly
// 12 bytes; a short one writes only the usage line.
//
// The run is the tool's own (runTidewrit); the recording log of the tests
// stands in for the log layer's platform side. The recorded entry goes into
// the journal's datagram by the tool's own function, and a reader of this
// file's own reads the datagram back.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "tests/tidewrit/recording_log.h"
#include "tidewrit/app_identifier.h"
#include "tidewrit/argument_record.h"
#include "tidewrit/linux/log_delivery.h"
#include "tidewrit/tidewrit.h"

using velloway::fuzz::require;

namespace {

using tidewrit::unified_log::LogType;

// The fields of a journal datagram in order, read by the native protocol:
// "NAME=value\n", or the name, "\n", a 64-bit little-endian length, the
// value and "\n". Absent when the bytes do not follow it.
std::optional<std::vector<std::pair<std::string, std::string>>> journalFields(
    std::string_view datagram) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!datagram.empty()) {
    const std::size_t end = datagram.find_first_of("=\n");
    if (end == std::string_view::npos) return std::nullopt;
    std::string name(datagram.substr(0, end));
    const bool binary = datagram[end] == '\n';
    datagram.remove_prefix(end + 1);
    std::size_t length = 0;
    if (binary) {
      if (datagram.size() < 8) return std::nullopt;
      for (int byte = 7; byte >= 0; --byte) {
        length =
            (length << 8) | static_cast<unsigned char>(datagram[static_cast<std::size_t>(byte)]);
      }
      datagram.remove_prefix(8);
    } else {
      length = datagram.find('\n');
    }
    if (length >= datagram.size() || datagram[length] != '\n') return std::nullopt;
    fields.emplace_back(std::move(name), std::string(datagram.substr(0, length)));
    datagram.remove_prefix(length + 1);
  }
  return fields;
}

// The log type an ASCII level word selects: upper-cased, the Unicode default
// mapping is the ASCII one.
std::optional<LogType> asciiLevelType(std::string_view level) {
  std::string upper;
  for (const char c : level) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (upper == "DEBUG") return LogType::debug;
  if (upper == "INFO") return LogType::info;
  if (upper == "WARN" || upper == "WARNING" || upper == "ERROR") return LogType::error;
  return LogType::defaultType;
}

// Runs the tool on `argv` with standard error caught in a memory file, and
// returns its status and what it wrote there.
std::pair<int, std::string> runCatchingStandardError(const std::vector<const char*>& argv) {
  static const int caught = memfd_create("tidewrit-fuzz-stderr", MFD_CLOEXEC);
  require(caught >= 0, "a memory file can be made");
  static_cast<void>(std::fflush(stderr));
  const int saved = dup(STDERR_FILENO);
  require(ftruncate(caught, 0) == 0 && lseek(caught, 0, SEEK_SET) == 0 &&
              dup2(caught, STDERR_FILENO) >= 0,
          "standard error can be caught");
  const int status = tidewrit::runTidewrit(static_cast<int>(argv.size()), argv.data());
  static_cast<void>(std::fflush(stderr));
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::array<char, 256> written{};
  const ssize_t length = pread(caught, written.data(), written.size(), 0);
  return {status, std::string(written.data(), length > 0 ? static_cast<std::size_t>(length) : 0)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A command line's arguments are C strings: each ends at its first NUL.
  std::vector<std::string> arguments{"tidewrit"};
  for (int count = input.ConsumeIntegralInRange(0, 7); count > 0; --count) {
    const std::string generated = input.ConsumeRandomLengthString(128);
    arguments.emplace_back(generated.c_str());
  }
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  tidewrit::testing::resetRecordedLog();
  const auto& entries = tidewrit::testing::recordedLog().entries;
  if (arguments.size() < 4) {
    const auto [status, written] = runCatchingStandardError(argv);
    require(status == 1, "a short command line exits 1");
    require(written == tidewrit::kUsageLine, "a short command line writes only the usage line");
    require(entries.empty(), "a short command line writes no entry");
    return 0;
  }
  const int status = tidewrit::runTidewrit(static_cast<int>(argv.size()), argv.data());
  require(status == 0, "a full command line exits 0");
  require(entries.size() == 1, "a full command line writes one entry");
  const tidewrit::testing::RecordedEntry& entry = entries.front();
  require(entry.record.size() == 12, "the argument record is exactly 12 bytes");
  require(tidewrit::decodePublicString(entry.format.c_str(), entry.record.data(),
                                       static_cast<std::uint32_t>(entry.record.size()))
              .has_value(),
          "the record is one public string");
  require(entry.message.has_value(), "the record's string was readable during the call");
  if (const std::optional<LogType> type = asciiLevelType(arguments[2])) {
    require(entry.type == *type, "an ASCII level word selects its log type");
  }

  std::string message = arguments[3];
  for (std::size_t word = 4; word < arguments.size(); ++word) message += " " + arguments[word];
  const auto fields = journalFields(
      tidewrit::journalDatagram({entry.subsystem, entry.category, *entry.message, 6}));
  require(fields.has_value(), "the journal's datagram follows its native protocol");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"MESSAGE", message},
      {"PRIORITY", "6"},
      {"SYSLOG_IDENTIFIER", tidewrit::kAppIdentifier},
      {"CATEGORY", arguments[1]},
  };
  require(*fields == expected, "the journal receives the message bytes and the category unchanged");
  return 0;
}
