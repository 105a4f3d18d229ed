#include "peerdex/contacts_store/linux/vcard_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "peerdex/contacts_store/linux/vcard_file.h"

namespace peerdex::contacts_store {

namespace {

// Address books nest a level or two; the bound keeps a pathological tree
// from exhausting the stack or the descriptors.
constexpr int kMaxFolderDepth = 64;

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
  size_t nameLength = 0;
  bool isDirectory = false;
};

struct FolderWalk {
  std::vector<VCard>* cards = nullptr;
  VCardFileReader reader;
  VCardSink sink;
  std::string names;               // NUL-terminated names, a stack of directory listings
  std::vector<WalkEntry> entries;  // likewise
  std::set<std::pair<dev_t, ino_t>> visitedDirectories;
};

// Orders entries as their full paths sort byte-wise: a directory's files all
// follow "name/", so a directory sorts as its name followed by '/'.
bool sortsBefore(const FolderWalk& walk, const WalkEntry& a, const WalkEntry& b) {
  const auto* nameA = reinterpret_cast<const unsigned char*>(walk.names.data() + a.nameOffset);
  const auto* nameB = reinterpret_cast<const unsigned char*>(walk.names.data() + b.nameOffset);
  const size_t common = std::min(a.nameLength, b.nameLength);
  if (const int order = std::memcmp(nameA, nameB, common); order != 0) return order < 0;
  // One name is a prefix of the other (names in a directory differ, and none
  // holds '/'): the shorter goes first unless it is a directory, whose '/'
  // meets the longer name's next byte.
  if (a.nameLength < b.nameLength) return !a.isDirectory || '/' < nameB[common];
  if (b.nameLength < a.nameLength) return b.isDirectory && nameA[common] < '/';
  return false;
}

void readFile(FolderWalk& walk, int directory, const char* name) {
  // O_NONBLOCK: a file swapped for a FIFO after listing must not stall the run.
  const int file = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) return;
  readVCardFile(file, walk.reader, walk.sink);
  close(file);
}

void walkDirectory(FolderWalk& walk, int directory, int depth);

// Enters a subdirectory once, however many links lead to it; that also ends
// symlink loops.
void enterDirectory(FolderWalk& walk, int parent, const char* name, int depth) {
  if (depth >= kMaxFolderDepth) return;
  const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  struct stat status {};
  if (fstat(directory, &status) != 0 ||
      !walk.visitedDirectories.emplace(status.st_dev, status.st_ino).second) {
    close(directory);
    return;
  }
  walkDirectory(walk, directory, depth + 1);
}

void listDirectory(FolderWalk& walk, DIR* listing) {
  const int directory = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFile = entry->d_type == DT_REG;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // Only links and file systems without types cost a stat.
      struct stat status {};
      if (fstatat(directory, entry->d_name, &status, 0) != 0) continue;
      isFile = S_ISREG(status.st_mode);
      isDirectory = S_ISDIR(status.st_mode);
    }
    if (!(isFile && endsWithVcf(name)) && !isDirectory) continue;
    walk.entries.push_back({walk.names.size(), name.size(), isDirectory});
    walk.names.append(name);
    walk.names.push_back('\0');
  }
}

void walkDirectory(FolderWalk& walk, int directory, int depth) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) {
    close(directory);
    return;
  }
  const size_t firstEntry = walk.entries.size();
  const size_t namesMark = walk.names.size();
  listDirectory(walk, listing);
  std::sort(walk.entries.begin() + static_cast<std::ptrdiff_t>(firstEntry), walk.entries.end(),
            [&walk](const WalkEntry& a, const WalkEntry& b) { return sortsBefore(walk, a, b); });
  const size_t endEntry = walk.entries.size();
  // Most folders hold one card per file: room for them all at once.
  walk.cards->reserve(walk.cards->size() + (endEntry - firstEntry));
  for (size_t i = firstEntry; i < endEntry; ++i) {
    // By index and offset: visiting a subdirectory grows both stacks.
    const WalkEntry entry = walk.entries[i];
    const char* name = walk.names.c_str() + entry.nameOffset;
    if (entry.isDirectory) {
      enterDirectory(walk, dirfd(listing), name, depth);
    } else {
      readFile(walk, dirfd(listing), name);
    }
  }
  walk.entries.resize(firstEntry);
  walk.names.resize(namesMark);
  closedir(listing);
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

std::vector<VCard> readContactsFolder(const std::string& folder) {
  std::vector<VCard> cards;
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return cards;
  struct stat status {};
  if (fstat(directory, &status) != 0) {
    close(directory);
    return cards;
  }
  FolderWalk walk;
  walk.cards = &cards;
  walk.sink = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  walk.visitedDirectories.emplace(status.st_dev, status.st_ino);
  walkDirectory(walk, directory, 0);
  return cards;
}

}  // namespace peerdex::contacts_store
