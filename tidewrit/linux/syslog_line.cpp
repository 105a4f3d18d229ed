#include "tidewrit/linux/syslog_line.h"

#include <array>

namespace tidewrit {

namespace {

constexpr int kUserFacility = 1;

}  // namespace

std::string formatSyslogLine(int severity, std::string_view identifier, std::string_view message,
                             const std::tm& localTime) {
  // The process never sets a locale, so month names are the English ones the
  // format requires.
  std::array<char, 32> stamp{};
  const std::size_t stampLength =
      std::strftime(stamp.data(), stamp.size(), "%b %e %H:%M:%S", &localTime);

  std::string line(1, '<');
  line += std::to_string(kUserFacility * 8 + severity);
  line += '>';
  line.append(stamp.data(), stampLength);
  line += ' ';
  line += identifier;
  line += ": ";
  line += message;
  return line;
}

}  // namespace tidewrit
