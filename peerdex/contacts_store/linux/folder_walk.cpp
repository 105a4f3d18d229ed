#include "peerdex/contacts_store/linux/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "text/order_head.h"

namespace peerdex::contacts_store {

namespace {

// Orders two names of one folder as their full paths sort byte-wise: a
// folder's files all follow "name/", so it sorts as its name and '/'.
bool sortsBefore(std::string_view a, bool aIsDirectory, std::string_view b, bool bIsDirectory) {
  const size_t common = std::min(a.size(), b.size());
  if (const int order = a.substr(0, common).compare(b.substr(0, common)); order != 0) {
    return order < 0;
  }
  // One name is a prefix of the other (names in a folder differ, and none
  // holds '/'): the shorter goes first unless it is a folder, whose '/'
  // meets the longer name's next byte.
  const auto next = [common](std::string_view name) {
    return static_cast<unsigned char>(name[common]);
  };
  if (a.size() < b.size()) return !aIsDirectory || '/' < next(b);
  if (b.size() < a.size()) return bIsDirectory && next(a) < '/';
  return false;
}

bool sortsBefore(const FolderWalk& walk, const WalkEntry& a, const WalkEntry& b) {
  if (a.head != b.head) return a.head < b.head;
  return sortsBefore(nameOf(walk, a), a.isDirectory, nameOf(walk, b), b.isDirectory);
}

// The head of the sort key of the entry `name`: the name, and a '/' after
// it for a folder.
uint64_t sortHead(std::string_view name, bool isDirectory) {
  uint64_t head = velloway::text::orderHead(name);
  if (isDirectory && name.size() < sizeof head) {
    head |= uint64_t{'/'} << (8 * (sizeof head - 1 - name.size()));
  }
  return head;
}

// Lists the open folder `directory` into walk.entries. The kernel's records
// are read straight (getdents64): a directory stream would cost a
// descriptor of its own. Their buffer lives only while listing, as a
// stream's would: kept beside the book, it left the heap's peak half a MiB
// higher at 100,000 files.
void listDirectory(FolderWalk& walk, int directory) {
  const auto records = std::make_unique_for_overwrite<char[]>(size_t{32} * 1024);
  for (;;) {
    const ssize_t count = getdents64(directory, records.get(), size_t{32} * 1024);
    if (count < 0) noteFailure(walk, errno);
    if (count <= 0) return;  // the end, or an error: keep what was listed
    for (size_t offset = 0; offset < static_cast<size_t>(count);) {
      const auto* entry = reinterpret_cast<const dirent64*>(records.get() + offset);
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool isFile = entry->d_type == DT_REG;
      bool isDirectory = entry->d_type == DT_DIR;
      bool isLink = entry->d_type == DT_LNK;
      if (entry->d_type == DT_UNKNOWN) {
        // Only file systems without types cost a stat here.
        struct stat status {};
        if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          noteFailure(walk, errno);
          continue;
        }
        isFile = S_ISREG(status.st_mode);
        isDirectory = S_ISDIR(status.st_mode);
        isLink = S_ISLNK(status.st_mode);
      }
      if (isLink) {
        // What the link leads to decides; whether it may be followed is
        // settled when it is opened.
        struct stat status {};
        if (fstatat(directory, entry->d_name, &status, 0) != 0) {
          noteShortage(walk, errno);
          continue;
        }
        isFile = S_ISREG(status.st_mode);
        isDirectory = S_ISDIR(status.st_mode);
      }
      if (!(isFile && endsWithVcf(name)) && !isDirectory) continue;
      const WalkEntry listed{sortHead(name, isDirectory), walk.names.size,
                             static_cast<uint32_t>(name.size()), isDirectory, isLink};
      append(walk.entries, &listed, 1);
      append(walk.names, entry->d_name, name.size() + 1);  // with its NUL
    }
  }
}

// Makes the open folder `directory`, reached through the entry `entry` of
// the deepest level, the working directory and the new deepest level,
// listed and sorted; `wayBack` leads back when it was reached through a
// link. Takes both descriptors. False when it has been entered before, or
// cannot be.
bool enterLevel(FolderWalk& walk, int directory, size_t entry, bool throughLink, int wayBack) {
  const size_t index = walk.levels.size();
  const auto give = [&](bool failed) {
    if (failed) noteFailure(walk, errno);
    close(directory);
    if (wayBack >= 0) close(wayBack);
    return false;
  };
  const std::optional<FileId> id = idOf(directory);
  if (!id) return give(true);
  const auto [met, isNew] = walk.directories.emplace(*id, index);
  if (!isNew) return give(false);  // entered before
  if (fchdir(directory) != 0) {
    give(true);
    walk.directories.erase(met);
    return false;
  }
  WalkLevel level{.id = *id,
                  .entry = entry,
                  .firstEntry = walk.entries.size,
                  .nextEntry = walk.entries.size,
                  .namesMark = walk.names.size,
                  .throughLink = throughLink,
                  .wayBack = wayBack,
                  .runStart = index == 0 || throughLink ? index : walk.levels.back().runStart};
  listDirectory(walk, directory);
  close(directory);
  level.endEntry = walk.entries.size;
  std::sort(walk.entries.begin() + static_cast<std::ptrdiff_t>(level.firstEntry),
            walk.entries.end(),
            [&walk](const WalkEntry& a, const WalkEntry& b) { return sortsBefore(walk, a, b); });
  walk.levels.push_back(level);
  if (wayBack >= 0) walk.wayBacks.push_back(index);
  return true;
}

// Drops the deepest level of `walk`: its folder counts as left.
void dropLevel(FolderWalk& walk) {
  const WalkLevel& popped = walk.levels.back();
  if (popped.wayBack >= 0) {
    close(popped.wayBack);
    walk.wayBacks.pop_back();  // the deepest holding one is this level
  }
  walk.directories[popped.id] = kDirectoryLeft;
  walk.entries.size = popped.firstEntry;
  walk.names.size = popped.namesMark;
  walk.levels.pop_back();
}

}  // namespace

bool endsWithVcf(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'v' && (suffix[2] | 0x20) == 'c' &&
         (suffix[3] | 0x20) == 'f';
}

std::string_view nameOf(const FolderWalk& walk, const WalkEntry& entry) {
  return {walk.names.begin() + entry.nameOffset, entry.nameLength};
}

void noteFailure(FolderWalk& walk, int error) {
  switch (error) {
    case ENOENT:   // gone
    case ENOTDIR:  // a folder on the way, or the folder itself, is one no more
    case ELOOP:    // turned into a link, which O_NOFOLLOW does not follow
    case ENXIO:    // turned into a socket
    case ENODEV:   // turned into a device without a driver
      return;
    default:
      walk.whole = false;
  }
}

void noteShortage(FolderWalk& walk, int error) {
  if (error == EMFILE || error == ENFILE || error == ENOMEM) walk.whole = false;
}

bool standsAt(const FolderWalk& walk, size_t level) {
  return idOf(AT_FDCWD) == walk.levels[level].id;
}

bool climbTo(FolderWalk& walk, size_t target) {
  bool lost = false;
  while (!walk.levels.empty()) {
    target = std::min(target, walk.levels.size() - 1);
    if (chdir(walk.topPath.c_str()) != 0) noteFailure(walk, errno);
    if (!standsAt(walk, 0)) {
      while (!walk.levels.empty()) dropLevel(walk);  // the book moved away
      return false;
    }
    size_t reached = 0;
    while (reached < target) {
      size_t next = reached + 1;
      int error = 0;  // why the way failed, when the system said
      if (walk.levels[next].throughLink) {
        const WalkLevel& level = walk.levels[next];
        const char* name = nameOf(walk, walk.entries[level.entry]).data();
        const int directory = openLinkTarget(walk, reached, name, O_RDONLY | O_DIRECTORY, level.id);
        if (walk.levels.size() <= next) {  // lost on the way: from the top again
          lost = true;
          break;
        }
        if (directory >= 0) {
          if (fchdir(directory) != 0) error = errno;
          close(directory);
        }
        if (directory < 0 || error != 0) next = 0;
      } else {
        // Folders reached by their own names: one chdir for as many as a
        // path holds.
        std::string path(nameOf(walk, walk.entries[walk.levels[next].entry]));
        while (next < target && !walk.levels[next + 1].throughLink) {
          const std::string_view name = nameOf(walk, walk.entries[walk.levels[next + 1].entry]);
          if (path.size() + 1 + name.size() >= PATH_MAX) break;
          path.append("/").append(name);
          ++next;
        }
        if (chdir(path.c_str()) != 0) error = errno;
        if (error != 0 || !standsAt(walk, next)) next = 0;
      }
      if (next == 0) {
        // Somewhere on the way the folders changed: those from the first
        // step down are left.
        if (error != 0) noteFailure(walk, error);
        while (walk.levels.size() > reached + 1) dropLevel(walk);
        lost = true;
        break;
      }
      reached = next;
    }
    if (reached == target) return !lost;
  }
  return false;
}

bool startWalk(FolderWalk& walk, const std::string& folder) {
  walk.topPath = folder;
  const int directory =
      open(walk.topPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (directory < 0) {
    noteFailure(walk, errno);  // none there is an empty book
    return false;
  }
  if (!enterLevel(walk, directory, 0, false, -1)) return false;
  walk.topReal = realPathOf(AT_FDCWD);
  return true;
}

void enterFolder(FolderWalk& walk, size_t entry) {
  const char* name = nameOf(walk, walk.entries[entry]).data();
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!walk.entries[entry].isLink) {
    const int directory =
        withDescriptors(walk, [&] { return openat(AT_FDCWD, name, kFlags | O_NOFOLLOW); });
    if (directory < 0) {
      noteFailure(walk, errno);
      return;
    }
    enterLevel(walk, directory, entry, false, -1);
    return;
  }
  // A folder met before is not resolved again.
  struct stat status {};
  if (stat(name, &status) != 0) {
    noteShortage(walk, errno);  // else dangling, or leading where it may not look
    return;
  }
  if (!S_ISDIR(status.st_mode)) return;  // no folder any more
  const FileId id{status.st_dev, status.st_ino};
  if (walk.directories.contains(id)) return;
  const int directory = openLinkTarget(walk, walk.levels.size() - 1, name, kFlags, id);
  if (directory < 0) return;
  // Held while descriptors allow; else the way back is from the top.
  const int wayBack = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  enterLevel(walk, directory, entry, true, wayBack);
}

void leaveLevel(FolderWalk& walk) {
  const size_t deepest = walk.levels.size() - 1;
  if (deepest == 0) {
    dropLevel(walk);
    return;
  }
  const WalkLevel& level = walk.levels[deepest];
  const bool back = level.throughLink ? level.wayBack >= 0 && fchdir(level.wayBack) == 0
                                      : chdir("..") == 0 && standsAt(walk, deepest - 1);
  dropLevel(walk);
  if (!back) climbTo(walk, deepest - 1);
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
  if (walk.wayBacks.empty()) return false;
  WalkLevel& level = walk.levels[walk.wayBacks.front()];
  walk.wayBacks.pop_front();
  close(level.wayBack);
  level.wayBack = -1;
  return true;
}

}  // namespace peerdex::contacts_store
