#pragma once

// Links in the address-book folder, followed only to what lies inside it,
// with the kernel keeping each resolution below the folder it starts from
// (openat2); where /proc says a target lies, for links no such folder
// bounds.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "peerdex/contacts_store/linux/walk/file_id.h"

namespace peerdex::contacts_store {

// The book's folder, open, and where it really lies: absent when /proc
// cannot say (no /proc, or a path longer than PATH_MAX).
struct BookTop {
  int descriptor = -1;
  std::optional<std::string> realPath;
};

// Where the open `descriptor` really lies, every link resolved, as the
// kernel names it; absent when it cannot say.
std::optional<std::string> realPathOf(int descriptor);

// `path` relative to `folder` ("" for the folder itself), both real paths;
// absent when it lies outside.
std::optional<std::string> pathInside(const std::string& folder, const std::string& path);

// The text of the link `name` in the open folder `directory`; absent when
// it is no link (any more) or cannot be read.
std::optional<std::string> linkText(int directory, const char* name);

// How many folders above its own the link text `text` climbs at most
// ("../x": 1, "a/../../x": 1); absent for an absolute text.
std::optional<size_t> climbOf(std::string_view text);

// Opens `path` below the open folder `directory` as `flags` ask, following
// links only while the whole resolution stays below it. The kernel answers
// EAGAIN when a rename or a mount anywhere raced the resolution, and asks
// to be asked again: it is, a bounded number of times. -1 otherwise, with
// errno: EXDEV when it would leave `directory`, ENOSYS without openat2.
int openBeneath(int directory, const char* path, int flags);

// Opens what the link `name` in the open folder `holder` leads to, as
// `flags` ask, when that lies inside `top`: where it lies is asked of the
// kernel (located with O_PATH, which opens nothing), then it is opened from
// the top following no link, and must be what the link led to. -1
// otherwise, with errno: EXDEV when it lies outside or where cannot be
// told, ESTALE when it changed meanwhile.
int openThroughRealPath(const BookTop& top, int holder, const char* name, int flags);

// Where the open file `file` has its name: the folder that holds it, and
// the name. Absent when it lies outside `top`, or that cannot be told.
struct FileHome {
  FileId folder;
  std::string name;
};
std::optional<FileHome> homeOf(const BookTop& top, int file);

}  // namespace peerdex::contacts_store
