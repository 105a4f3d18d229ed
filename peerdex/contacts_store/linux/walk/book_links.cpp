#include "peerdex/contacts_store/linux/walk/book_links.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace peerdex::contacts_store {

namespace {

// How often a resolution that a rename or mount raced is tried again: each
// try takes microseconds, and a try fails only when another one lands
// inside it.
constexpr int kResolutionTries = 256;

// glibc 2.36 has no wrapper for openat2.
int openat2With(int directory, const char* path, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve;
  int opened = -1;
  for (int tries = 0; tries < kResolutionTries; ++tries) {
    opened = static_cast<int>(syscall(SYS_openat2, directory, path, &how, sizeof how));
    if (opened >= 0 || errno != EAGAIN) break;
  }
  return opened;
}

// The text of the link `name` in the folder `directory`; absent when it is
// no link or cannot be read whole.
std::optional<std::string> readLink(int directory, const char* name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = readlinkat(directory, name, text.data(), text.size());
  if (length < 0) return std::nullopt;
  if (length == 0 || static_cast<size_t>(length) >= text.size()) {
    errno = ENAMETOOLONG;  // no path the kernel would follow
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

std::optional<std::string> realPathOf(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::optional<std::string> path = readLink(AT_FDCWD, link.c_str());
  if (!path || !path->starts_with('/')) return std::nullopt;  // a pipe or a socket names no place
  return path;
}

std::optional<std::string> pathInside(const std::string& folder, const std::string& path) {
  if (path == folder) return std::string();
  const size_t prefix = folder == "/" ? 0 : folder.size();
  if (!path.starts_with(folder) || path.size() <= prefix || path[prefix] != '/') {
    return std::nullopt;
  }
  return path.substr(prefix + 1);
}

std::optional<std::string> linkText(int directory, const char* name) {
  return readLink(directory, name);
}

std::optional<size_t> climbOf(std::string_view text) {
  if (text.starts_with('/')) return std::nullopt;
  long depth = 0;
  long lowest = 0;
  while (!text.empty()) {
    const size_t slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    lowest = std::min(lowest, depth);
  }
  return static_cast<size_t>(-lowest);
}

int openBeneath(int directory, const char* path, int flags) {
  return openat2With(directory, path, flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

int openThroughRealPath(const BookTop& top, int holder, const char* name, int flags) {
  if (!top.realPath) {
    errno = EXDEV;
    return -1;
  }
  // O_PATH follows the link without opening what it leads to: a FIFO's
  // writer is not woken, a device not started.
  const int located = openat(holder, name, O_PATH | O_CLOEXEC);
  if (located < 0) return -1;
  const std::optional<std::string> real = realPathOf(located);
  const std::optional<std::string> inside = real ? pathInside(*top.realPath, *real) : std::nullopt;
  int opened = -1;
  int error = EXDEV;  // outside, or where cannot be told
  if (inside) {
    opened = openat2With(top.descriptor, inside->empty() ? "." : inside->c_str(), flags,
                         RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    error = errno;
    if (opened >= 0 && idOf(opened) != idOf(located)) {
      close(opened);  // swapped meanwhile
      opened = -1;
      error = ESTALE;
    }
  }
  close(located);
  errno = error;
  return opened;
}

std::optional<FileHome> homeOf(const BookTop& top, int file) {
  const std::optional<std::string> real = top.realPath ? realPathOf(file) : std::nullopt;
  const std::optional<std::string> inside = real ? pathInside(*top.realPath, *real) : std::nullopt;
  if (!inside || inside->empty()) return std::nullopt;
  const size_t slash = inside->rfind('/');
  const std::string folder = slash == std::string::npos ? "." : inside->substr(0, slash);
  struct stat status {};
  if (fstatat(top.descriptor, folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return FileHome{idIn(status), inside->substr(slash == std::string::npos ? 0 : slash + 1)};
}

}  // namespace peerdex::contacts_store
