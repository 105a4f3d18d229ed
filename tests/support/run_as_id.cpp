// run_as_id <id> <program> [<argument>...]
//
// Runs <program> (looked up in PATH) with an empty group list and <id> as
// its user and group id. The end-to-end tests start a tool through it to
// run that tool as nobody while they run as root: posix_spawn, which starts
// every child, cannot change the user by itself. Exits 126 when the ids
// cannot be changed and 127 when the program cannot be started, as a shell
// would; otherwise the program's own status is the result.

#include <grp.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  char* end = nullptr;
  const long id = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || id < 0) return 127;
  const auto uid = static_cast<uid_t>(id);
  const auto gid = static_cast<gid_t>(id);
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 126;
  execvp(argv[2], argv + 2);
  return 127;
}
