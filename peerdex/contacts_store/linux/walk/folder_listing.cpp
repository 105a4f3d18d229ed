#include "peerdex/contacts_store/linux/walk/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>

#include "peerdex/contacts_store/linux/walk/failures.h"
#include "text/order_head.h"

namespace peerdex::contacts_store {

namespace {

static_assert(NAME_MAX <= std::numeric_limits<uint8_t>::max());
static_assert(sizeof(ListedEntry) == 16);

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

// The head of the sort key of the entry `name`: the name, and a '/' after
// it for a folder.
uint64_t sortHead(std::string_view name, bool isDirectory) {
  uint64_t head = velloway::text::orderHead(name);
  if (isDirectory && name.size() < sizeof head) {
    head |= uint64_t{'/'} << (8 * (sizeof head - 1 - name.size()));
  }
  return head;
}

// What the entry `name` of the open folder `directory`, of the kernel's
// type `type`, is: a file, a folder or neither, and whether it is a link.
// False when that cannot be told; `error` then says why, if it counts.
struct EntryKind {
  bool isFile = false;
  bool isDirectory = false;
  bool isLink = false;
};
bool kindOf(int directory, const char* name, unsigned char type, EntryKind& kind, int& error) {
  kind = {type == DT_REG, type == DT_DIR, type == DT_LNK};
  struct stat status {};
  if (type == DT_UNKNOWN) {
    // Only file systems without types cost a stat here.
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (failsTheBook(errno)) error = errno;
      return false;
    }
    kind = {S_ISREG(status.st_mode), S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
  }
  if (!kind.isLink) return true;
  // What the link leads to decides; whether it may be followed is settled
  // when it is opened. It may lead anywhere, so only a shortage counts.
  if (fstatat(directory, name, &status, 0) != 0) {
    if (isShortage(errno)) error = errno;
    return false;
  }
  kind.isFile = S_ISREG(status.st_mode);
  kind.isDirectory = S_ISDIR(status.st_mode);
  return true;
}

}  // namespace

bool endsWithVcf(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view suffix = name.substr(name.size() - 4);
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'v' && (suffix[2] | 0x20) == 'c' &&
         (suffix[3] | 0x20) == 'f';
}

std::string_view nameOf(const FolderListings& listings, const ListedEntry& entry) {
  return {listings.names.begin() + entry.nameOffset, entry.nameLength};
}

ListingMark listFolder(FolderListings& listings, int directory, int& error) {
  ListingMark mark{listings.entries.size, listings.entries.size, listings.names.size};
  // The kernel's records are read straight (getdents64): a directory
  // stream would cost a descriptor of its own. Their buffer lives only
  // while listing: kept beside the book, it left the heap's peak half a MiB
  // higher at 100,000 files.
  constexpr size_t kRecordsSize = size_t{32} * 1024;
  const auto records = std::make_unique_for_overwrite<char[]>(kRecordsSize);
  for (bool roomForNames = true; roomForNames;) {
    const ssize_t count = getdents64(directory, records.get(), kRecordsSize);
    if (count < 0 && failsTheBook(errno)) error = errno;
    if (count <= 0) break;  // the end, or an error: keep what was listed
    for (size_t offset = 0; roomForNames && offset < static_cast<size_t>(count);) {
      const auto* record = reinterpret_cast<const dirent64*>(records.get() + offset);
      offset += record->d_reclen;
      const std::string_view name = record->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind;
      if (!kindOf(directory, record->d_name, record->d_type, kind, error)) continue;
      if (!(kind.isFile && endsWithVcf(name)) && !kind.isDirectory) continue;
      if (name.size() > NAME_MAX) {
        error = ENAMETOOLONG;  // what opening it would say: the system keeps no such name
        continue;
      }
      roomForNames = listings.names.size + name.size() < std::numeric_limits<uint32_t>::max();
      if (!roomForNames) {
        error = EOVERFLOW;  // no book has that many names: what is listed is kept
        break;
      }
      const ListedEntry listed{sortHead(name, kind.isDirectory),
                               static_cast<uint32_t>(listings.names.size),
                               static_cast<uint8_t>(name.size()), kind.isDirectory, kind.isLink};
      append(listings.entries, &listed, 1);
      append(listings.names, record->d_name, name.size() + 1);  // with its NUL
    }
  }
  mark.endEntry = listings.entries.size;
  std::sort(listings.entries.begin() + static_cast<std::ptrdiff_t>(mark.firstEntry),
            listings.entries.end(), [&listings](const ListedEntry& a, const ListedEntry& b) {
              if (a.head != b.head) return a.head < b.head;
              return sortsBefore(nameOf(listings, a), a.isDirectory, nameOf(listings, b),
                                 b.isDirectory);
            });
  return mark;
}

void dropListing(FolderListings& listings, const ListingMark& mark) {
  listings.entries.size = mark.firstEntry;
  listings.names.size = mark.namesMark;
}

bool listsFileBefore(const FolderListings& listings, const ListingMark& mark, size_t position,
                     std::string_view name) {
  const auto begin = listings.entries.begin() + static_cast<std::ptrdiff_t>(mark.firstEntry);
  const auto end = listings.entries.begin() + static_cast<std::ptrdiff_t>(mark.endEntry);
  const auto listed =
      std::lower_bound(begin, end, name, [&listings](const ListedEntry& entry, std::string_view n) {
        return sortsBefore(nameOf(listings, entry), entry.isDirectory, n, false);
      });
  return listed != end && nameOf(listings, *listed) == name && !listed->isDirectory &&
         static_cast<size_t>(listed - listings.entries.begin()) < position;
}

}  // namespace peerdex::contacts_store
