#pragma once

// Where a walk of the address-book folder stands: the folders from its top
// down to the deepest, each held open and listed in byte-wise path order.
// Each child is opened relative to its folder's descriptor, so a rename
// anywhere changes at most which entries count, never which folder a level
// is. A tree deeper than the descriptors the process may open cannot be
// read whole, and says so.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/linux/walk/book_links.h"
#include "peerdex/contacts_store/linux/walk/file_id.h"
#include "peerdex/contacts_store/linux/walk/folder_listing.h"

namespace peerdex::contacts_store {

// One folder on the way from the top to where the walk stands.
struct WalkLevel {
  int descriptor = -1;
  FileId id;
  size_t entry = 0;          // the entry of the level above that leads here
  bool throughLink = false;  // so its ".." need not be the level above
  ListingMark listing;
  size_t nextEntry = 0;  // the next entry of its listing to visit
};

struct FolderWalk {
  BookTop top;  // the descriptor is levels[0]'s
  FolderListings listings;
  std::vector<WalkLevel> levels;  // levels[0] is the top
  // Every folder entered: its level while the walk is inside it, then
  // kFolderLeft. Each is entered once, however many links lead to it,
  // which also ends every loop of links.
  std::map<FileId, size_t> folders;
  // False once something the book holds could not be read.
  bool whole = true;
};

// What FolderWalk::folders holds for a folder the walk has left.
inline constexpr size_t kFolderLeft = static_cast<size_t>(-1);

// Counts `error`, met opening or reading an entry of `walk`, against the
// book being whole when it says so (failsTheBook).
void noteFailure(FolderWalk& walk, int error);

// Starts `walk` at the folder at `folder`, following links to it. False
// when there is nothing to walk: no folder there (an empty book), or one
// that could not be read (walk.whole false then).
bool startWalk(FolderWalk& walk, const std::string& folder);

// Ends `walk`, giving back every descriptor it holds.
void endWalk(FolderWalk& walk);

// The entry that the walk visits next, in the deepest level's listing, and
// moves past it; leaves every level whose listing is done. False when the
// whole walk is done.
bool nextEntry(FolderWalk& walk, size_t& entry);

// Enters the folder of `entry`, an entry of the deepest level of `walk`
// (a link only when it leads inside the book), as the new deepest level,
// unless it was entered before.
void enterFolder(FolderWalk& walk, size_t entry);

// Opens, as `flags` ask, what the link `name` in the deepest level of
// `walk` leads to, when that lies inside the book. The link is resolved by
// the kernel, kept below the folder its text climbs to when the walk came
// down from there by folders' own names, else located through /proc and
// opened from the top. -1 otherwise: a failure that counts is noted.
int openLinkTarget(FolderWalk& walk, const char* name, int flags);

// Whether `walk` has gone past the file `name` in the folder `folder`: that
// folder is left, or the walk is inside it and past that entry of its
// listing.
bool passedFile(const FolderWalk& walk, FileId folder, std::string_view name);

}  // namespace peerdex::contacts_store
