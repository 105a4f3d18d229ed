#pragma once

// Where a walk of the address-book folder stands: the directories from its
// top down to the deepest, each listed in store order, and the descriptors
// kept for them, bounded however deep the tree.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/linux/folder_links.h"

namespace peerdex::contacts_store {

// One entry of a directory that is worth visiting: a folder, or a file
// whose name ends in ".vcf". Names live in FolderWalk::names so that
// listing a directory allocates nothing per file.
struct WalkEntry {
  size_t nameOffset = 0;
  uint32_t nameLength = 0;
  bool isDirectory = false;
  bool isLink = false;
};

// One directory on the way from the top to where the walk stands.
struct WalkLevel {
  int directory = -1;     // closed (-1) while the walk keeps no descriptor for it
  FileId id;              // which directory it is, to recognise it when reopened
  size_t entry = 0;       // the entry of the level above that leads here
  size_t firstEntry = 0;  // its listing: walk.entries[firstEntry, endEntry)
  size_t nextEntry = 0;   // the next to visit
  size_t endEntry = 0;
  size_t namesMark = 0;  // where its names begin in walk.names
};

// What FolderWalk::directories holds for a directory the walk has left.
inline constexpr size_t kDirectoryLeft = SIZE_MAX;

struct FolderWalk {
  FolderTop top;
  // How many levels below the top may keep their descriptors, and which
  // do, shallowest first: the deepest always does.
  size_t budget = 1;
  std::deque<size_t> openLevels;
  size_t inUseFrom = SIZE_MAX;     // levels from here down are in use: none may be closed
  std::string names;               // NUL-terminated names, a stack of directory listings
  std::vector<WalkEntry> entries;  // likewise
  std::vector<WalkLevel> levels;   // levels[0] is the top
  // The way back to a closed level above one reached through a link, where
  // ".." leads elsewhere: its path below the top.
  std::map<size_t, std::string> pathsBack;
  // Every directory met: its level while the walk is inside it, then
  // kDirectoryLeft.
  std::map<FileId, size_t> directories;
};

// Whether `name` ends in ".vcf", in any letter case.
bool endsWithVcf(std::string_view name);

// The name of `entry` of `walk`, followed by a NUL in memory.
std::string_view nameOf(const FolderWalk& walk, const WalkEntry& entry);

// Starts `walk` at the open folder `top`, with at most `budget` levels below
// it keeping their descriptors; takes the descriptor. False when the top
// cannot be read.
bool startWalk(FolderWalk& walk, const FolderTop& top, size_t budget);

// Enters the folder of `entry`, an entry of the deepest level of `walk`
// (a link only when it leads inside the top), as the new deepest level,
// listed and sorted. Each folder is entered once, however many links lead
// to it, which also ends every loop of links.
void enterFolder(FolderWalk& walk, size_t entry);

// Leaves the deepest level of `walk`; the one above, now the deepest, gets
// its descriptor back, or has nothing left to visit when it is gone.
void leaveLevel(FolderWalk& walk);

// Whether `walk` has gone past the entry `name`, a file, in the directory
// `directory`: that directory is left, or the walk is inside it and past
// that entry of its listing.
bool passedFile(const FolderWalk& walk, FileId directory, std::string_view name);

// Gives back the descriptor of the shallowest level of `walk` that keeps
// one, short of the deepest and of those in use, and keeps fewer from now
// on. False when there is none to give.
bool releaseDescriptor(FolderWalk& walk);

namespace walk_detail {
inline bool succeeded(int descriptor) { return descriptor >= 0; }
template <typename T>
bool succeeded(const std::optional<T>& result) {
  return result.has_value();
}
}  // namespace walk_detail

// Runs `attempt`, which opens descriptors; when the process has none left
// (EMFILE, or ENFILE for the whole system), gives one of `walk` back and
// tries again. Short of descriptors the walk reopens more, but loses
// nothing it could read.
template <typename Attempt>
auto withDescriptors(FolderWalk& walk, Attempt attempt) {
  for (;;) {
    errno = 0;
    auto result = attempt();
    if (walk_detail::succeeded(result) || (errno != EMFILE && errno != ENFILE) ||
        !releaseDescriptor(walk)) {
      return result;
    }
  }
}

}  // namespace peerdex::contacts_store
