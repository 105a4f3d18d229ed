#pragma once

// A message for the local syslog socket, in the traditional BSD form.

#include <ctime>
#include <string>
#include <string_view>

namespace tidewrit {

// "<PRI>Mmm dd hh:mm:ss identifier: message" with the user facility and
// `severity` (0 to 7) in PRI and `localTime` as the time stamp.
std::string formatSyslogLine(int severity, std::string_view identifier, std::string_view message,
                             const std::tm& localTime);

}  // namespace tidewrit
