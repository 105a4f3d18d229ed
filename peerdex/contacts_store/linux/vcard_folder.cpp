#include "peerdex/contacts_store/linux/vcard_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "peerdex/contacts_store/linux/folder_links.h"
#include "peerdex/contacts_store/linux/vcard_file.h"

namespace peerdex::contacts_store {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::optional<std::string> homeFolder() {
  if (const char* home = std::getenv("HOME"); isAbsolute(home)) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : size_t{16} * 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < size_t{1024} * 1024) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || !isAbsolute(found->pw_dir)) return std::nullopt;
  return std::string(found->pw_dir);
}

bool endsWithVcf(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'v' && (suffix[2] | 0x20) == 'c' &&
         (suffix[3] | 0x20) == 'f';
}

// One entry of a directory that is worth visiting. Names live in
// FolderWalk::names so that listing a directory allocates nothing per file.
struct WalkEntry {
  size_t nameOffset = 0;
  uint32_t nameLength = 0;
  bool isDirectory = false;
  bool isLink = false;
};

// One directory on the way from the top to where the walk stands.
struct WalkLevel {
  int directory = -1;  // closed (-1) while too far above to keep open
  dev_t device = 0;    // which directory it is, to recognise it when reopened
  ino_t inode = 0;
  size_t entry = 0;      // the entry of the level above that leads here
  size_t nextEntry = 0;  // its listing: walk.entries[nextEntry, endEntry)
  size_t endEntry = 0;
  size_t namesMark = 0;  // where its names begin in walk.names
};

struct FolderWalk {
  FolderTop top;
  size_t openLevels = 0;  // how many levels below the top may keep a descriptor
  VCardFileReader reader;
  const VCardSink* sink = nullptr;
  std::string names;               // NUL-terminated names, a stack of directory listings
  std::vector<WalkEntry> entries;  // likewise
  std::vector<WalkLevel> levels;   // levels[0] is the top
  std::set<std::pair<dev_t, ino_t>> visitedDirectories;
};

const char* nameOf(const FolderWalk& walk, const WalkEntry& entry) {
  return walk.names.c_str() + entry.nameOffset;
}

// Orders entries as their full paths sort byte-wise: a directory's files all
// follow "name/", so a directory sorts as its name followed by '/'.
bool sortsBefore(const FolderWalk& walk, const WalkEntry& a, const WalkEntry& b) {
  const auto* nameA = reinterpret_cast<const unsigned char*>(nameOf(walk, a));
  const auto* nameB = reinterpret_cast<const unsigned char*>(nameOf(walk, b));
  const size_t common = std::min(a.nameLength, b.nameLength);
  if (const int order = std::memcmp(nameA, nameB, common); order != 0) return order < 0;
  // One name is a prefix of the other (names in a directory differ, and none
  // holds '/'): the shorter goes first unless it is a directory, whose '/'
  // meets the longer name's next byte.
  if (a.nameLength < b.nameLength) return !a.isDirectory || '/' < nameB[common];
  if (b.nameLength < a.nameLength) return b.isDirectory && nameA[common] < '/';
  return false;
}

// Opens `entry` of `directory`: a link only to what lies inside the folder,
// checked before it is opened; an entry listed as no link is not followed
// if it has become one since. O_NONBLOCK: a FIFO swapped in must not stall
// the run.
int openEntry(const FolderWalk& walk, int directory, const WalkEntry& entry) {
  if (entry.isLink) {
    const std::optional<LinkTarget> target =
        openLinkTarget(walk.top, directory, nameOf(walk, entry),
                       entry.isDirectory ? LinkKind::directory : LinkKind::file);
    return target ? target->descriptor : -1;
  }
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW |
                    (entry.isDirectory ? O_DIRECTORY : 0);
  return openat(directory, nameOf(walk, entry), flags);
}

void listDirectory(FolderWalk& walk, DIR* listing) {
  const int directory = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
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

// Only the deepest levels and the top keep their descriptors: however deep
// the tree, the walk holds at most walk.openLevels + 1 of them, and reopens
// the others when it comes back to them.
bool keepsDescriptor(const FolderWalk& walk, size_t level) {
  return level == 0 || level + walk.openLevels >= walk.levels.size();
}

void closeLevel(FolderWalk& walk, size_t level) {
  if (walk.levels[level].directory >= 0) close(walk.levels[level].directory);
  walk.levels[level].directory = -1;
}

// Adds a level for the directory open as `directory` and lists it, sorted;
// takes the descriptor. Each directory is read once, however many links
// lead to it, which also ends every loop of links.
void pushLevel(FolderWalk& walk, int directory, size_t entry) {
  struct stat status {};
  if (fstat(directory, &status) != 0 ||
      !walk.visitedDirectories.emplace(status.st_dev, status.st_ino).second) {
    close(directory);
    return;
  }
  // The listing reads through its own descriptor: a directory stream holds
  // a sizeable buffer, and only the descriptor is kept.
  DIR* listing = fdopendir(dup(directory));
  if (listing == nullptr) {
    close(directory);
    return;
  }
  WalkLevel level{directory, status.st_dev,    status.st_ino, entry, walk.entries.size(),
                  0,         walk.names.size()};
  listDirectory(walk, listing);
  closedir(listing);
  level.endEntry = walk.entries.size();
  std::sort(walk.entries.begin() + static_cast<std::ptrdiff_t>(level.nextEntry), walk.entries.end(),
            [&walk](const WalkEntry& a, const WalkEntry& b) { return sortsBefore(walk, a, b); });
  walk.levels.push_back(level);
  // The level that has just left the deepest ones.
  if (walk.levels.size() > walk.openLevels + 1) {
    closeLevel(walk, walk.levels.size() - 1 - walk.openLevels);
  }
}

void popLevel(FolderWalk& walk) {
  const WalkLevel& level = walk.levels.back();
  walk.entries.resize(level.nextEntry);
  walk.names.resize(level.namesMark);
  closeLevel(walk, walk.levels.size() - 1);
  walk.levels.pop_back();
}

// The descriptor of the deepest level, reopened from the nearest level that
// still has one when it was closed. -1 when that fails or finds another
// directory there: the tree changed while it was read.
int deepestDirectory(FolderWalk& walk) {
  const size_t deepest = walk.levels.size() - 1;
  size_t nearest = deepest;
  while (walk.levels[nearest].directory < 0) --nearest;  // the top never closes
  for (size_t level = nearest + 1; level <= deepest; ++level) {
    WalkLevel& here = walk.levels[level];
    const int directory =
        openEntry(walk, walk.levels[level - 1].directory, walk.entries[here.entry]);
    if (directory < 0) return -1;
    struct stat status {};
    if (fstat(directory, &status) != 0 || status.st_dev != here.device ||
        status.st_ino != here.inode) {
      close(directory);
      return -1;
    }
    here.directory = directory;
    if (!keepsDescriptor(walk, level - 1)) closeLevel(walk, level - 1);
  }
  return walk.levels[deepest].directory;
}

void readFile(FolderWalk& walk, int directory, const WalkEntry& entry) {
  const int file = openEntry(walk, directory, entry);
  if (file < 0) return;
  readVCardFile(file, walk.reader, *walk.sink);
  close(file);
}

// Visits every entry below the top, depth first in sorted order, without
// recursion: the depth of the tree is bounded by nothing.
void walkFolder(FolderWalk& walk) {
  while (!walk.levels.empty()) {
    WalkLevel& level = walk.levels.back();
    if (level.nextEntry == level.endEntry) {
      popLevel(walk);
      continue;
    }
    const size_t entry = level.nextEntry++;
    const int directory = deepestDirectory(walk);
    if (directory < 0) {
      walk.levels.back().nextEntry = walk.levels.back().endEntry;  // gone: skip the rest
      continue;
    }
    // By index: listing a directory grows walk.entries.
    if (walk.entries[entry].isDirectory) {
      const int child = openEntry(walk, directory, walk.entries[entry]);
      if (child >= 0) pushLevel(walk, child, entry);
    } else {
      readFile(walk, directory, walk.entries[entry]);
    }
  }
}

// How many levels below the top keep their descriptors: a share of what
// this process may open, so that a deep tree never exhausts them.
size_t openLevelsAllowed() {
  constexpr size_t kMost = 256;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  return std::clamp<size_t>(limit.rlim_cur / 4, 1, kMost);
}

}  // namespace

std::optional<std::string> userContactsFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); isAbsolute(data)) {
    return std::string(data) + "/contacts";
  }
  std::optional<std::string> home = homeFolder();
  if (!home) return std::nullopt;
  return *home + "/.local/share/contacts";
}

FolderAccess contactsFolderAccess(const std::string& path) {
  const int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    // EACCES also when a folder on the way may not be searched: the address
    // book may well be there.
    return errno == EACCES || errno == EPERM ? FolderAccess::denied : FolderAccess::absent;
  }
  close(directory);
  // Opening needed read permission; reaching the files needs search too.
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return FolderAccess::denied;
  }
  return FolderAccess::readable;
}

void readContactsFolder(const std::string& folder, const VCardSink& sink) {
  FolderWalk walk;
  walk.top = openFolderTop(folder);
  if (walk.top.directory < 0) return;
  walk.openLevels = openLevelsAllowed();
  walk.sink = &sink;
  pushLevel(walk, walk.top.directory, 0);
  walkFolder(walk);
}

}  // namespace peerdex::contacts_store
