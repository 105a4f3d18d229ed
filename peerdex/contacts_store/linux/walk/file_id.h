#pragma once

// Which file or folder a descriptor or a name stands for: its device and
// inode, the one identity that survives renames and links.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace peerdex::contacts_store {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// Orders `a` and `b` by device, then inode, for ordered containers.
inline bool operator<(const FileId& a, const FileId& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// The identity in `status`.
inline FileId idIn(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// The file or folder open as `descriptor`; absent when the system cannot say.
inline std::optional<FileId> idOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return idIn(status);
}

}  // namespace peerdex::contacts_store
