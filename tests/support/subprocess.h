#pragma once

// Runs a built tool as a child process and collects what it printed, for
// end-to-end tests.

#include <string>
#include <vector>

namespace peerdex::testing {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string stdoutText;
  std::string stderrText;
};

struct ProcessOptions {
  // Extra "NAME=value" entries on top of the test's own environment.
  std::vector<std::string> environment = {};
  // When running as root, run the child as this user and group id instead.
  int dropToIdWhenRoot = -1;
};

// Runs `program` with `args` (argv[1] onward) and waits for it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace peerdex::testing
