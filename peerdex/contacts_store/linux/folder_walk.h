#pragma once

// Where a walk of the address-book folder stands: the folders from its top
// down to the deepest, each listed in store order. The deepest is the
// working directory, so the walk holds no descriptor of its own: one free
// descriptor is enough to read the whole book, at any depth. The tool is
// single-threaded while it reads, and resolves no other relative path.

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
#include "peerdex/contacts_store/linux/growing_list.h"

namespace peerdex::contacts_store {

// One entry of a folder that is worth visiting: a folder, or a file whose
// name ends in ".vcf". Names live in FolderWalk::names so that listing a
// folder allocates nothing per file.
struct WalkEntry {
  // The first bytes of the entry's sort key, its name with a '/' after a
  // folder's (orderHead): most comparisons of a folder's sort end here.
  uint64_t head = 0;
  size_t nameOffset = 0;
  uint32_t nameLength = 0;
  bool isDirectory = false;
  bool isLink = false;
};

// One folder on the way from the top to where the walk stands.
struct WalkLevel {
  FileId id;              // which folder it is, to recognise it on the way back
  size_t entry = 0;       // the entry of the level above that leads here
  size_t firstEntry = 0;  // its listing: walk.entries[firstEntry, endEntry)
  size_t nextEntry = 0;   // the next to visit
  size_t endEntry = 0;
  size_t namesMark = 0;  // where its names begin in walk.names
  // Entered through a link, where ".." leads elsewhere: the way back is
  // `wayBack`, the folder above held open (O_PATH) while descriptors allow.
  bool throughLink = false;
  int wayBack = -1;
  // The nearest level at or above this one that the walk did not reach by a
  // folder's own name: from there down, ".." retraces the walk.
  size_t runStart = 0;
};

// What FolderWalk::directories holds for a folder the walk has left.
inline constexpr size_t kDirectoryLeft = SIZE_MAX;

struct FolderWalk {
  std::string topPath;                 // absolute, as given: its links are followed
  std::optional<std::string> topReal;  // where it leads; absent when /proc cannot say
  GrowingList<char> names;             // NUL-terminated names, a stack of listings
  GrowingList<WalkEntry> entries;      // likewise
  std::vector<WalkLevel> levels;       // levels[0] is the top
  std::deque<size_t> wayBacks;         // the levels holding one, shallowest first
  // Every folder met: its level while the walk is inside it, then
  // kDirectoryLeft.
  std::map<FileId, size_t> directories;
  // False once something the book holds could not be read.
  bool whole = true;
};

// Whether `name` ends in ".vcf", in any letter case.
bool endsWithVcf(std::string_view name);

// The name of `entry` of `walk`, followed by a NUL in memory.
std::string_view nameOf(const FolderWalk& walk, const WalkEntry& entry);

// Counts `error`, why an entry of `walk` could not be opened or read,
// against the book being whole, unless it says the entry changed since it
// was listed: gone, turned into a link, or into what is no regular file or
// folder.
void noteFailure(FolderWalk& walk, int error);

// Counts `error` against the book being whole only when it says the system
// ran short (of descriptors or memory): for steps whose other failures say
// nothing about the book, such as following a link that may lead outside.
void noteShortage(FolderWalk& walk, int error);

// Starts `walk` at the folder at the absolute path `folder`, which becomes
// the working directory. False when there is nothing to walk: no folder there
// (an empty book), or one that could not be read (walk.whole false then).
bool startWalk(FolderWalk& walk, const std::string& folder);

// Enters the folder of `entry`, an entry of the deepest level of `walk`
// (a link only when it leads inside the top), as the new deepest level,
// listed and sorted. Each folder is entered once, however many links lead
// to it, which also ends every loop of links.
void enterFolder(FolderWalk& walk, size_t entry);

// Leaves the deepest level of `walk` for the one above.
void leaveLevel(FolderWalk& walk);

// Whether the working directory is the folder of `level` of `walk`.
bool standsAt(const FolderWalk& walk, size_t level);

// Brings the working directory to level `target` of `walk` the way the
// walk came down from the top, each folder checked by device and inode: the
// slow way back, for when no other is left (a folder moved meanwhile, or no
// descriptor to hold one reached through a link). Where the way is gone,
// the levels from there down are left, the working directory is the
// deepest level that remains, and the result is false.
bool climbTo(FolderWalk& walk, size_t target);

// Whether `walk` has gone past the entry `name`, a file, in the folder
// `directory`: that folder is left, or the walk is inside it and past that
// entry of its listing.
bool passedFile(const FolderWalk& walk, FileId directory, std::string_view name);

// Gives back the descriptor of the shallowest level of `walk` that holds
// one. False when there is none to give.
bool releaseDescriptor(FolderWalk& walk);

// Runs `attempt`, which opens a descriptor; when the process has none left
// (EMFILE, or ENFILE for the whole system), gives one of `walk` back and
// tries again. Short of descriptors the walk finds its way back more
// slowly, but loses nothing it could read.
template <typename Attempt>
int withDescriptors(FolderWalk& walk, Attempt attempt) {
  for (;;) {
    const int descriptor = attempt();
    if (descriptor >= 0 || (errno != EMFILE && errno != ENFILE) || !releaseDescriptor(walk)) {
      return descriptor;
    }
  }
}

}  // namespace peerdex::contacts_store
