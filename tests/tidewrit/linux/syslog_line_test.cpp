// The line sent to the syslog socket.

#include "tidewrit/linux/syslog_line.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tidewrit {
namespace {

std::tm at(int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = 126;
  time.tm_mon = month;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(SyslogLine, HasUserFacilityPriorityStampIdentifierAndMessage) {
  EXPECT_EQ(formatSyslogLine(6, "com.velloway.desktop", "hello  %s", at(11, 16, 15, 4, 5)),
            "<14>Dec 16 15:04:05 com.velloway.desktop: hello  %s");
  EXPECT_EQ(formatSyslogLine(3, "id", "", at(0, 2, 0, 0, 0)), "<11>Jan  2 00:00:00 id: ");
  EXPECT_EQ(formatSyslogLine(7, "id", "a\nb", at(6, 31, 23, 59, 59)),
            "<15>Jul 31 23:59:59 id: a\nb");
  EXPECT_EQ(formatSyslogLine(5, "id", "x", at(8, 9, 1, 2, 3)), "<13>Sep  9 01:02:03 id: x");
}

}  // namespace
}  // namespace tidewrit
