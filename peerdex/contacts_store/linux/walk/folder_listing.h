#pragma once

// The listings of the folders a walk stands in, one above the other: each
// folder's entries worth visiting, sorted as their full paths sort
// byte-wise. Names live in one buffer, so listing a folder allocates nothing
// per entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "peerdex/contacts_store/linux/walk/growing_list.h"

namespace peerdex::contacts_store {

// One entry worth visiting: a folder, or a file whose name ends in ".vcf"
// (a link counts as what it leads to).
struct ListedEntry {
  // The first bytes of the entry's sort key, its name with a '/' after a
  // folder's: most comparisons of a folder's sort end here.
  uint64_t head = 0;
  // Sixteen bytes in all, which the sort moves: the names of the listings
  // a walk holds stay below 4 GiB (listFolder), and a name is at most
  // NAME_MAX bytes.
  uint32_t nameOffset = 0;
  uint8_t nameLength = 0;
  bool isDirectory = false;
  bool isLink = false;
};

// A stack of listings: the deepest folder's entries last.
struct FolderListings {
  GrowingList<char> names;  // NUL-terminated
  GrowingList<ListedEntry> entries;
};

// Where one folder's listing lies in a FolderListings.
struct ListingMark {
  size_t firstEntry = 0;  // its entries: [firstEntry, endEntry)
  size_t endEntry = 0;
  size_t namesMark = 0;  // where its names begin
};

// Whether `name` ends in ".vcf", in any letter case.
bool endsWithVcf(std::string_view name);

// The name of `entry` of `listings`, followed by a NUL in memory.
std::string_view nameOf(const FolderListings& listings, const ListedEntry& entry);

// Appends the listing of the open folder `directory` to `listings`, sorted.
// Returns where it lies, and in `error` why part of it could not be listed
// (0 when all could): what is listed is kept either way.
ListingMark listFolder(FolderListings& listings, int directory, int& error);

// Drops the deepest listing of `listings`, the one at `mark`.
void dropListing(FolderListings& listings, const ListingMark& mark);

// Whether the listing at `mark` holds the file `name` (no folder) before
// the entry at `position`.
bool listsFileBefore(const FolderListings& listings, const ListingMark& mark, size_t position,
                     std::string_view name);

}  // namespace peerdex::contacts_store
