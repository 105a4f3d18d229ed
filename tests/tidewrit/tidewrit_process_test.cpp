// The built tool where no log service is needed: the usage error, which
// must behave the same wherever the tests run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tidewrit {
namespace {

using velloway::testing::ChildResult;
using velloway::testing::ClosedReader;
using velloway::testing::runChild;

TEST(TidewritProcess, UsageErrorWritesOnlyTheUsageLineAndExitsOne) {
  // Also when the reader of either stream has gone: the failed write of the
  // usage line changes nothing.
  const std::pair<const char*, ClosedReader> readers[] = {
      {"both read", ClosedReader::none},
      {"stderr closed", ClosedReader::standardError},
      {"stdout closed", ClosedReader::standardOutput},
  };
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"Net"}, {"Net", "info"}}) {
    for (const auto& [name, closed] : readers) {
      SCOPED_TRACE(::testing::PrintToString(arguments) + ", " + name);
      std::vector<std::string> argv{TIDEWRIT_BINARY};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const ChildResult run = runChild(argv, {.closedReader = closed});
      EXPECT_TRUE(run.exited) << "ended by signal " << run.terminatingSignal;
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.standardOutput, "");
      if (closed != ClosedReader::standardError) {
        EXPECT_EQ(run.standardError, "usage: tidewrit <category> <level> <message>\n");
      }
    }
  }
}

}  // namespace
}  // namespace tidewrit
