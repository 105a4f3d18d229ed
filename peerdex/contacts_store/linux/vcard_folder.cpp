#include "peerdex/contacts_store/linux/vcard_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "peerdex/contacts_store/linux/reading/vcard_file.h"
#include "peerdex/contacts_store/linux/walk/book_links.h"
#include "peerdex/contacts_store/linux/walk/file_id.h"
#include "peerdex/contacts_store/linux/walk/folder_walk.h"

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

// Reading every card of the folder: where the walk stands, and the files
// read that another path may lead to again (those with more than one name,
// and those reached through a link).
struct CardWalk {
  FolderWalk walk;
  VCardFileReader reader;
  const VCardSink* sink = nullptr;
  std::set<FileId> filesRead;
};

// Reads the open file `file`, with `status` taken of it, unless it has
// been read already by another path: each file is read once, where its
// first path in byte-wise order stands. Closes it.
void readOnce(CardWalk& cards, int file, const struct stat& status, bool throughLink) {
  const FileId id = idIn(status);
  bool read = !cards.filesRead.empty() && cards.filesRead.contains(id);
  if (!read && throughLink && status.st_nlink == 1) {
    // A file with one name that the walk has passed by that name was read
    // there. Where its name is cannot always be told: then it is read
    // here, once more rather than not.
    const std::optional<FileHome> home = homeOf(cards.walk.top, file);
    read = home && endsWithVcf(home->name) && passedFile(cards.walk, home->folder, home->name);
  }
  if (!read) {
    if (throughLink || status.st_nlink > 1) cards.filesRead.insert(id);
    if (!readVCardFile(file, status, cards.reader, *cards.sink)) noteFailure(cards.walk, errno);
  }
  close(file);
}

// Reads the file of `entry`, in the deepest level of the walk.
void readEntry(CardWalk& cards, const ListedEntry& entry) {
  FolderWalk& walk = cards.walk;
  const char* name = nameOf(walk.listings, entry).data();
  // O_NONBLOCK: a FIFO swapped in must not stall the run.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat status {};
  if (entry.isLink) {
    // Where a link leads is settled before anything is opened, and what is
    // opened must be the file that was checked.
    const int located = openLinkTarget(walk, name, O_PATH);
    if (located < 0) return;
    const bool isFile = fstat(located, &status) == 0 && S_ISREG(status.st_mode);
    close(located);
    if (!isFile) return;
    const int file = openLinkTarget(walk, name, kFlags);
    if (file < 0) return;
    struct stat opened {};
    if (fstat(file, &opened) != 0 || idIn(opened) != idIn(status)) {
      close(file);  // swapped meanwhile
      return;
    }
    readOnce(cards, file, opened, true);
    return;
  }
  // An entry listed as no link is not followed if it has become one since.
  const int file = openat(walk.levels.back().descriptor, name, kFlags | O_NOFOLLOW);
  if (file < 0) {
    noteFailure(walk, errno);
    return;
  }
  if (fstat(file, &status) != 0) {
    noteFailure(walk, errno);
    close(file);
    return;
  }
  readOnce(cards, file, status, false);
}

// Visits every entry below the top, depth first in byte-wise path order,
// without recursion: the depth of the tree is bounded by nothing but the
// descriptors.
void readEveryCard(CardWalk& cards) {
  FolderWalk& walk = cards.walk;
  size_t entry = 0;
  while (nextEntry(walk, entry)) {
    // By index: listing a folder grows the listings.
    if (walk.listings.entries[entry].isDirectory) {
      enterFolder(walk, entry);
    } else {
      readEntry(cards, walk.listings.entries[entry]);
    }
  }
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
  // Asked without opening anything: a caller short of descriptors gets the
  // same answer.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // EACCES also when a folder on the way may not be searched: the address
    // book may well be there.
    return errno == EACCES || errno == EPERM ? FolderAccess::denied : FolderAccess::absent;
  }
  if (!S_ISDIR(status.st_mode)) return FolderAccess::absent;
  // Reading it needs permission to list it and to search it.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    return FolderAccess::denied;
  }
  return FolderAccess::readable;
}

FolderRead readContactsFolder(const std::string& folder, const VCardSink& sink) {
  CardWalk cards;
  cards.sink = &sink;
  if (startWalk(cards.walk, folder)) readEveryCard(cards);
  endWalk(cards.walk);
  return cards.walk.whole ? FolderRead::whole : FolderRead::incomplete;
}

}  // namespace peerdex::contacts_store
