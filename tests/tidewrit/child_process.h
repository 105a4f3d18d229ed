#pragma once

// Runs a program to its end for the end-to-end tests, with its output
// captured and its standard input held open but silent.

#include <chrono>
#include <string>
#include <vector>

namespace tidewrit::testing {

struct ChildResult {
  bool exited = false;  // false when killed by a signal or the time limit
  int exitStatus = -1;
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

// Runs `argv` (the program is looked up in PATH when it holds no slash)
// with the current environment plus `extraEnvironment` ("NAME=value"). Its
// standard input is a pipe that stays open and empty, so a program that
// reads it waits until `timeout` ends it.
ChildResult runChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extraEnvironment = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tidewrit::testing
