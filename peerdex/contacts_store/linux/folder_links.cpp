#include "peerdex/contacts_store/linux/folder_links.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace peerdex::contacts_store {

namespace {

// Where the open `descriptor` really is, as the kernel names it; absent
// when it cannot say (no /proc, or a path longer than PATH_MAX).
std::optional<std::string> resolvedPath(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/') {
    return std::nullopt;
  }
  path.resize(static_cast<size_t>(length));
  return path;
}

}  // namespace

FolderTop openFolderTop(const std::string& path) {
  FolderTop top;
  top.directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top.directory >= 0) top.realPath = resolvedPath(top.directory);
  return top;
}

std::optional<std::string> pathBelowTop(const FolderTop& top, int descriptor) {
  if (!top.realPath) return std::nullopt;
  std::optional<std::string> path = resolvedPath(descriptor);
  if (!path) return std::nullopt;
  const std::string& topPath = *top.realPath;
  if (*path == topPath) return std::string();
  const size_t prefix = topPath == "/" ? 0 : topPath.size();
  if (!path->starts_with(topPath) || (*path)[prefix] != '/') return std::nullopt;
  return path->substr(prefix + 1);
}

namespace {

// Opens `path` below `top` without following any link: openat2 (Linux 5.6)
// resolves it in the kernel under these rules, so nothing swapped in on the
// way can lead out of the top. glibc 2.36 has no wrapper for it.
int openWithoutLinks(const FolderTop& top, const std::string& path, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long opened =
      syscall(SYS_openat2, top.directory, path.empty() ? "." : path.c_str(), &how, sizeof how);
  return static_cast<int>(opened);
}

}  // namespace

int openBelowTop(const FolderTop& top, const std::string& path, int flags, FileId expected) {
  const int descriptor = openWithoutLinks(top, path, flags);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || FileId{status.st_dev, status.st_ino} != expected) {
    close(descriptor);
    errno = 0;
    return -1;
  }
  return descriptor;
}

std::optional<FileId> idBelowTop(const FolderTop& top, const std::string& path) {
  const int descriptor = openWithoutLinks(top, path, O_PATH);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  const bool known = fstat(descriptor, &status) == 0;
  close(descriptor);
  if (!known) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

std::optional<LinkTarget> openLinkTarget(const FolderTop& top, int directory, const char* name,
                                         LinkKind kind) {
  if (!top.realPath) return std::nullopt;
  // O_PATH follows the link without opening what it leads to: a FIFO's
  // writer is not woken, a device not started.
  const int located = openat(directory, name, O_PATH | O_CLOEXEC);
  if (located < 0) return std::nullopt;
  struct stat status {};
  const bool wanted =
      fstat(located, &status) == 0 &&
      (kind == LinkKind::directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
  std::optional<std::string> path = wanted ? pathBelowTop(top, located) : std::nullopt;
  close(located);
  if (!path) {
    errno = 0;
    return std::nullopt;
  }
  // O_NONBLOCK: should a FIFO inside the folder have taken the file's place
  // meanwhile, opening it must not wait.
  const int flags =
      O_RDONLY | O_NOCTTY | O_NONBLOCK | (kind == LinkKind::directory ? O_DIRECTORY : 0);
  const FileId id{status.st_dev, status.st_ino};
  const int descriptor = openBelowTop(top, *path, flags, id);
  if (descriptor < 0) return std::nullopt;
  return LinkTarget{descriptor, id, status.st_nlink, std::move(*path)};
}

}  // namespace peerdex::contacts_store
