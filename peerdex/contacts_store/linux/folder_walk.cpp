#include "peerdex/contacts_store/linux/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace peerdex::contacts_store {

namespace {

// Orders two names of one directory as their full paths sort byte-wise:
// a directory's files all follow "name/", so it sorts as its name and '/'.
bool sortsBefore(std::string_view a, bool aIsDirectory, std::string_view b, bool bIsDirectory) {
  const size_t common = std::min(a.size(), b.size());
  if (const int order = a.substr(0, common).compare(b.substr(0, common)); order != 0) {
    return order < 0;
  }
  // One name is a prefix of the other (names in a directory differ, and none
  // holds '/'): the shorter goes first unless it is a directory, whose '/'
  // meets the longer name's next byte.
  const auto next = [common](std::string_view name) {
    return static_cast<unsigned char>(name[common]);
  };
  if (a.size() < b.size()) return !aIsDirectory || '/' < next(b);
  if (b.size() < a.size()) return bIsDirectory && next(a) < '/';
  return false;
}

bool sortsBefore(const FolderWalk& walk, const WalkEntry& a, const WalkEntry& b) {
  return sortsBefore(nameOf(walk, a), a.isDirectory, nameOf(walk, b), b.isDirectory);
}

std::optional<FileId> idOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

// Closes the descriptor of `level`, which is not the deepest. Should the
// level below it have been reached through a link, ".." cannot lead back
// here: the path is kept for the way back.
void closeLevel(FolderWalk& walk, size_t level) {
  WalkLevel& here = walk.levels[level];
  if (walk.entries[walk.levels[level + 1].entry].isLink && !walk.pathsBack.contains(level)) {
    if (std::optional<std::string> path = pathBelowTop(walk.top, here.directory)) {
      walk.pathsBack.emplace(level, std::move(*path));
    }
  }
  close(here.directory);
  here.directory = -1;
}

// Lists the open `directory` into walk.entries. The kernel's records are
// read straight (getdents64): a directory stream would cost a descriptor of
// its own. Their buffer lives only while listing, as a stream's would: kept
// beside the book, it left the heap's peak half a MiB higher at 100,000
// files.
void listDirectory(FolderWalk& walk, int directory) {
  std::vector<char> records(size_t{32} * 1024);
  for (;;) {
    const ssize_t count = getdents64(directory, records.data(), records.size());
    if (count <= 0) return;  // the end, or an error: keep what was listed
    for (size_t offset = 0; offset < static_cast<size_t>(count);) {
      const auto* entry = reinterpret_cast<const dirent64*>(records.data() + offset);
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool isFile = entry->d_type == DT_REG;
      bool isDirectory = entry->d_type == DT_DIR;
      bool isLink = entry->d_type == DT_LNK;
      if (entry->d_type == DT_UNKNOWN) {
        // Only file systems without types cost a stat here.
        struct stat status {};
        if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isFile = S_ISREG(status.st_mode);
        isDirectory = S_ISDIR(status.st_mode);
        isLink = S_ISLNK(status.st_mode);
      }
      if (isLink) {
        // What the link leads to decides; whether it may be followed is
        // settled when it is opened.
        struct stat status {};
        if (fstatat(directory, entry->d_name, &status, 0) != 0) continue;
        isFile = S_ISREG(status.st_mode);
        isDirectory = S_ISDIR(status.st_mode);
      }
      if (!(isFile && endsWithVcf(name)) && !isDirectory) continue;
      walk.entries.push_back(
          {walk.names.size(), static_cast<uint32_t>(name.size()), isDirectory, isLink});
      walk.names.append(name);
      walk.names.push_back('\0');
    }
  }
}

// Opens the folder of `entry` in the open `directory`: a link only when it
// leads inside the top.
int openFolderEntry(FolderWalk& walk, int directory, const WalkEntry& entry) {
  const char* name = nameOf(walk, entry).data();
  if (entry.isLink) {
    const std::optional<LinkTarget> target = withDescriptors(
        walk, [&] { return openLinkTarget(walk.top, directory, name, LinkKind::directory); });
    return target ? target->descriptor : -1;
  }
  return withDescriptors(walk, [&] {
    return openat(directory, name,
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW);
  });
}

// Opens the directory of `level` from the open directory of the level
// above, as the walk first reached it; -1 unless it is still the same.
int openLevelFrom(FolderWalk& walk, int directory, size_t level) {
  const int opened = openFolderEntry(walk, directory, walk.entries[walk.levels[level].entry]);
  if (opened >= 0 && idOf(opened) != walk.levels[level].id) {
    close(opened);
    return -1;
  }
  return opened;
}

// Reopens the closed `level` from the nearest level above that is open, one
// level at a time. The slow way back, for when no other leads there.
int reopenFromAbove(FolderWalk& walk, size_t level) {
  size_t above = level - 1;
  while (walk.levels[above].directory < 0) --above;  // the top is always open
  const size_t inUseFrom = walk.inUseFrom;
  walk.inUseFrom = above;
  int directory = walk.levels[above].directory;
  for (size_t next = above + 1; next <= level && directory >= 0; ++next) {
    const int opened = openLevelFrom(walk, directory, next);
    if (next - 1 > above) close(directory);
    directory = opened;
  }
  walk.inUseFrom = inUseFrom;
  return directory;
}

// Reopens the closed `level`, the one above the deepest: through ".." of
// the deepest when that is its real child, by the path kept for it when the
// deepest was reached through a link, else from the nearest open level.
// -1 when it is gone: the tree changed while it was read.
int reopenLevel(FolderWalk& walk, size_t level) {
  const WalkLevel& child = walk.levels[level + 1];
  const FileId id = walk.levels[level].id;
  if (child.directory >= 0 && !walk.entries[child.entry].isLink) {
    const int parent = withDescriptors(walk, [&] {
      return openat(child.directory, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    });
    if (parent >= 0 && idOf(parent) == id) return parent;
    if (parent >= 0) close(parent);
  }
  if (const auto path = walk.pathsBack.find(level); path != walk.pathsBack.end()) {
    const int parent = withDescriptors(
        walk, [&] { return openBelowTop(walk.top, path->second, O_RDONLY | O_DIRECTORY, id); });
    if (parent >= 0) return parent;
  }
  return reopenFromAbove(walk, level);
}

// Adds a level for the directory open as `directory`, reached through the
// entry `entry` of the level above, listed and sorted; takes the descriptor.
// False when the directory has been entered before, or cannot be read.
bool enterLevel(FolderWalk& walk, int directory, size_t entry) {
  const std::optional<FileId> id = idOf(directory);
  const size_t index = walk.levels.size();
  if (!id || !walk.directories.emplace(*id, index).second) {
    close(directory);
    return false;
  }
  WalkLevel level{directory,        *id, entry, walk.entries.size(), walk.entries.size(), 0,
                  walk.names.size()};
  listDirectory(walk, directory);
  level.endEntry = walk.entries.size();
  std::sort(walk.entries.begin() + static_cast<std::ptrdiff_t>(level.firstEntry),
            walk.entries.end(),
            [&walk](const WalkEntry& a, const WalkEntry& b) { return sortsBefore(walk, a, b); });
  walk.levels.push_back(level);
  if (index == 0) return true;  // the top keeps its descriptor throughout
  walk.openLevels.push_back(index);
  while (walk.openLevels.size() > walk.budget) {
    closeLevel(walk, walk.openLevels.front());
    walk.openLevels.pop_front();
  }
  return true;
}

}  // namespace

bool endsWithVcf(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'v' && (suffix[2] | 0x20) == 'c' &&
         (suffix[3] | 0x20) == 'f';
}

std::string_view nameOf(const FolderWalk& walk, const WalkEntry& entry) {
  return {walk.names.data() + entry.nameOffset, entry.nameLength};
}

bool startWalk(FolderWalk& walk, const FolderTop& top, size_t budget) {
  walk.top = top;
  walk.budget = std::max<size_t>(budget, 1);
  return enterLevel(walk, top.directory, 0);
}

void enterFolder(FolderWalk& walk, size_t entry) {
  const int directory = openFolderEntry(walk, walk.levels.back().directory, walk.entries[entry]);
  if (directory >= 0) enterLevel(walk, directory, entry);
}

void leaveLevel(FolderWalk& walk) {
  const size_t deepest = walk.levels.size() - 1;
  int parent = -1;
  if (deepest > 0 && walk.levels[deepest - 1].directory < 0) {
    parent = reopenLevel(walk, deepest - 1);
    WalkLevel& above = walk.levels[deepest - 1];
    if (parent < 0) above.nextEntry = above.endEntry;  // gone: skip the rest
  }
  const WalkLevel& popped = walk.levels[deepest];
  if (deepest > 0 && popped.directory >= 0) {
    close(popped.directory);
    walk.openLevels.pop_back();
  }
  walk.directories[popped.id] = kDirectoryLeft;
  walk.pathsBack.erase(deepest);
  walk.entries.resize(popped.firstEntry);
  walk.names.resize(popped.namesMark);
  walk.levels.pop_back();
  if (parent >= 0) {
    walk.levels.back().directory = parent;
    walk.openLevels.push_back(deepest - 1);
  }
}

bool passedFile(const FolderWalk& walk, FileId directory, std::string_view name) {
  const auto found = walk.directories.find(directory);
  if (found == walk.directories.end()) return false;
  if (found->second == kDirectoryLeft) return true;
  const WalkLevel& level = walk.levels[found->second];
  const auto begin = walk.entries.begin() + static_cast<std::ptrdiff_t>(level.firstEntry);
  const auto end = walk.entries.begin() + static_cast<std::ptrdiff_t>(level.endEntry);
  const auto listed =
      std::lower_bound(begin, end, name, [&walk](const WalkEntry& entry, std::string_view n) {
        return sortsBefore(nameOf(walk, entry), entry.isDirectory, n, false);
      });
  return listed != end && nameOf(walk, *listed) == name && !listed->isDirectory &&
         static_cast<size_t>(listed - walk.entries.begin()) < level.nextEntry;
}

bool releaseDescriptor(FolderWalk& walk) {
  if (walk.openLevels.size() < 2 || walk.openLevels.front() >= walk.inUseFrom) return false;
  closeLevel(walk, walk.openLevels.front());
  walk.openLevels.pop_front();
  walk.budget = walk.openLevels.size();
  return true;
}

}  // namespace peerdex::contacts_store
