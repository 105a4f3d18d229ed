#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace velloway::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  for (const std::string& variable : extra) {
    const std::string name = variable.substr(0, variable.find('=') + 1);
    std::erase_if(environment, [&](const std::string& entry) {
      return entry.compare(0, name.size(), name) == 0;
    });
    environment.push_back(variable);
  }
  return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads stdout and stderr together until both end, so neither pipe can
// fill and stall the child.
void collectOutput(int outFd, int errFd, Clock::time_point deadline, ChildResult& result) {
  std::array<pollfd, 2> streams{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.standardOutput, &result.standardError};
  int open = static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                            [](const pollfd& stream) { return stream.fd >= 0; }));
  while (open > 0) {
    const int ready = poll(streams.data(), streams.size(), remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      result.timedOut = true;
      return;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      std::array<char, 65536> chunk{};
      const ssize_t n = read(streams[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].fd = -1;
        --open;
      }
    }
  }
}

void closeAndForget(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void waitForExit(pid_t pid, Clock::time_point deadline, ChildResult& result) {
  int status = 0;
  while (!result.timedOut) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    if (remainingMs(deadline) == 0) result.timedOut = true;
    usleep(1000);
  }
  if (result.timedOut) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return;
  }
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = childEnvironment(options.environment);
  std::vector<char*> argumentPointers = pointersTo(arguments);
  std::vector<char*> environmentPointers = pointersTo(environment);

  std::array<int, 2> input{}, output{}, error{};
  if (pipe2(input.data(), O_CLOEXEC) != 0 || pipe2(output.data(), O_CLOEXEC) != 0 ||
      pipe2(error.data(), O_CLOEXEC) != 0) {
    return result;
  }
  // Closed before the fork, so no process holds the reading end open.
  if (options.closedReader == ClosedReader::standardOutput) closeAndForget(output[0]);
  if (options.closedReader == ClosedReader::standardError) closeAndForget(error[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(error[1], STDERR_FILENO);
    if (options.dropToIdWhenRoot >= 0 && geteuid() == 0) {
      const auto id = static_cast<uid_t>(options.dropToIdWhenRoot);
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(126);
    }
    execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(error[1]);
  if (pid > 0) {
    const Clock::time_point deadline = Clock::now() + options.timeout;
    collectOutput(output[0], error[0], deadline, result);
    waitForExit(pid, deadline, result);
  }
  close(input[1]);
  closeAndForget(output[0]);
  closeAndForget(error[0]);
  return result;
}

}  // namespace velloway::testing
