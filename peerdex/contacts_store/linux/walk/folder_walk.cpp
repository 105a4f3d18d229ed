#include "peerdex/contacts_store/linux/walk/folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "peerdex/contacts_store/linux/walk/failures.h"

namespace peerdex::contacts_store {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Makes the open folder `directory`, reached through `entry` of the deepest
// level, the new deepest level, listed and sorted. Takes the descriptor.
void enterLevel(FolderWalk& walk, int directory, size_t entry, bool throughLink) {
  const std::optional<FileId> id = idOf(directory);
  if (!id) {
    noteFailure(walk, errno);
    close(directory);
    return;
  }
  if (!walk.folders.emplace(*id, walk.levels.size()).second) {
    close(directory);  // entered before
    return;
  }
  int error = 0;
  const ListingMark listing = listFolder(walk.listings, directory, error);
  if (error != 0) noteFailure(walk, error);
  walk.levels.push_back({.descriptor = directory,
                         .id = *id,
                         .entry = entry,
                         .throughLink = throughLink,
                         .listing = listing,
                         .nextEntry = listing.firstEntry});
}

void leaveLevel(FolderWalk& walk) {
  const WalkLevel& level = walk.levels.back();
  close(level.descriptor);
  walk.folders[level.id] = kFolderLeft;
  dropListing(walk.listings, level.listing);
  walk.levels.pop_back();
}

// The names from the folder of level `from` down to the entry `name` of
// the deepest level, joined by '/'.
std::string pathDown(const FolderWalk& walk, size_t from, const char* name) {
  std::string path;
  for (size_t level = from + 1; level < walk.levels.size(); ++level) {
    path.append(nameOf(walk.listings, walk.listings.entries[walk.levels[level].entry]));
    path.push_back('/');
  }
  return path.append(name);
}

// The level that bounds the link text `text` in the deepest level: the
// folder it climbs to, when the walk came down from there by folders' own
// names, so that each ".." of the text leads to the level above. Absent
// when there is none: an absolute text, or one that climbs past a folder
// reached through a link, or past the top.
std::optional<size_t> boundingLevel(const FolderWalk& walk, std::string_view text) {
  const std::optional<size_t> climb = climbOf(text);
  const size_t deepest = walk.levels.size() - 1;
  if (!climb || *climb > deepest) return std::nullopt;
  for (size_t level = deepest - *climb + 1; level <= deepest; ++level) {
    if (walk.levels[level].throughLink) return std::nullopt;
  }
  return deepest - *climb;
}

}  // namespace

void noteFailure(FolderWalk& walk, int error) {
  if (failsTheBook(error)) walk.whole = false;
}

bool startWalk(FolderWalk& walk, const std::string& folder) {
  const int directory = open(folder.c_str(), kFolderFlags);
  if (directory < 0) {
    // None there is an empty book; one there that cannot be opened is a
    // book that cannot be read.
    if (errno != ENOENT && errno != ENOTDIR) walk.whole = false;
    return false;
  }
  walk.top = {directory, realPathOf(directory)};
  enterLevel(walk, directory, 0, false);
  return !walk.levels.empty();
}

void endWalk(FolderWalk& walk) {
  while (!walk.levels.empty()) leaveLevel(walk);
}

bool nextEntry(FolderWalk& walk, size_t& entry) {
  while (!walk.levels.empty()) {
    WalkLevel& level = walk.levels.back();
    if (level.nextEntry < level.listing.endEntry) {
      entry = level.nextEntry++;
      return true;
    }
    leaveLevel(walk);
  }
  return false;
}

void enterFolder(FolderWalk& walk, size_t entry) {
  const ListedEntry& listed = walk.listings.entries[entry];
  const char* name = nameOf(walk.listings, listed).data();
  const int directory =
      listed.isLink ? openLinkTarget(walk, name, kFolderFlags)
                    : openat(walk.levels.back().descriptor, name, kFolderFlags | O_NOFOLLOW);
  if (directory < 0) {
    if (!listed.isLink) noteFailure(walk, errno);
    return;
  }
  enterLevel(walk, directory, entry, listed.isLink);
}

int openLinkTarget(FolderWalk& walk, const char* name, int flags) {
  const int holder = walk.levels.back().descriptor;
  const std::optional<std::string> text = linkText(holder, name);
  if (!text) {
    if (failsTheBookThroughLink(errno)) walk.whole = false;  // EINVAL: no link any more
    return -1;
  }
  // Resolved from the folder that bounds its text, which costs what the
  // text says, not the depth of the tree.
  int opened = -1;
  errno = EXDEV;
  if (const std::optional<size_t> bound = boundingLevel(walk, *text)) {
    const std::string path = pathDown(walk, *bound, name);
    if (path.size() < PATH_MAX) {
      opened = openBeneath(walk.levels[*bound].descriptor, path.c_str(), flags);
    }
  }
  // It leads out of that folder: the top decides.
  if (opened < 0 && errno == EXDEV) opened = openThroughRealPath(walk.top, holder, name, flags);
  if (opened < 0 && failsTheBookThroughLink(errno)) walk.whole = false;
  return opened;
}

bool passedFile(const FolderWalk& walk, FileId folder, std::string_view name) {
  const auto found = walk.folders.find(folder);
  if (found == walk.folders.end()) return false;
  if (found->second == kFolderLeft) return true;
  const WalkLevel& level = walk.levels[found->second];
  return listsFileBefore(walk.listings, level.listing, level.nextEntry, name);
}

}  // namespace peerdex::contacts_store
