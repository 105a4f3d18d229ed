#pragma once

// Links in the address-book folder: where they lead, and opening what they
// lead to only when it lies inside the folder.

#include <sys/types.h>

#include <optional>
#include <string>

namespace peerdex::contacts_store {

// Which file or folder: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// Orders `a` and `b` by device, then inode, for ordered containers.
inline bool operator<(const FileId& a, const FileId& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// The folder a walk reads: open, and where it really is.
struct FolderTop {
  int directory = -1;
  // Every link resolved; absent when the system cannot name it (no /proc,
  // or longer than PATH_MAX), and then no link is followed.
  std::optional<std::string> realPath;
};

// Opens the folder at `path` (following links), -1 in `directory` when it
// cannot be opened.
FolderTop openFolderTop(const std::string& path);

// Where the open `descriptor` lies below `top`: its path relative to the
// top ("" for the top itself), every link resolved. Absent when it lies
// outside, or the system cannot say.
std::optional<std::string> pathBelowTop(const FolderTop& top, int descriptor);

// Opens `path` below `top` as `flags` ask (O_CLOEXEC is added), following
// no link and never leaving the top on the way; -1 unless what it opens is
// `expected`. errno tells why when the system refused.
int openBelowTop(const FolderTop& top, const std::string& path, int flags, FileId expected);

// Which file or folder lies at `path` below `top`, reached as openBelowTop
// reaches it; absent when nothing can be reached there.
std::optional<FileId> idBelowTop(const FolderTop& top, const std::string& path);

enum class LinkKind { file, directory };

// What a link led to, opened for reading.
struct LinkTarget {
  int descriptor = -1;
  FileId id;
  nlink_t names = 0;  // how many names (hard links) the file has
  std::string path;   // where it lies, relative to the top
};

// Opens what the link `name` in the open `directory` leads to, when that is
// a regular file or a folder as `kind` says and lies inside `top`. Where the
// link leads is settled before anything is opened for reading, and what is
// opened is then confirmed to be the file that was checked, so a link
// swapped meanwhile opens nothing outside. Absent otherwise; errno tells
// why when the system refused.
std::optional<LinkTarget> openLinkTarget(const FolderTop& top, int directory, const char* name,
                                         LinkKind kind);

}  // namespace peerdex::contacts_store
