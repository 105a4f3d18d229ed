#pragma once

// The user's address-book folder: where it is, whether this user may read
// it, and reading every card in it.

#include <optional>
#include <string>

#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

namespace peerdex::contacts_store {

// $XDG_DATA_HOME/contacts, or ~/.local/share/contacts when XDG_DATA_HOME is
// unset, empty or not absolute; the home folder is $HOME, or the password
// database's entry when HOME is unset, empty or not absolute. Absent when no
// absolute home folder can be found.
std::optional<std::string> userContactsFolder();

enum class FolderAccess {
  readable,  // a folder this user may list and search
  absent,    // nothing there, or no folder: an empty address book
  denied,    // there, but this user may not read or search it
};

// Whether this user may read the folder at `path`; reads none of its files.
FolderAccess contactsFolderAccess(const std::string& path);

// Whether a folder was read whole.
enum class FolderRead {
  whole,       // every card it holds was handed on (none, when it is missing)
  incomplete,  // something it holds could not be read: a card may be missing
};

// Hands `sink` every card of every regular file below `folder` whose name
// ends in ".vcf" (in any letter case), at any depth: the files in byte-wise
// order of their path below `folder`, the cards of a file in file order.
// Links are followed only to what lies inside `folder`. Entries that change
// while it reads, links that lead elsewhere and what is no regular file are
// no part of the book; anything else it cannot read (no descriptor free, a
// an I/O error) makes the read incomplete; what this user may not read is
// no part of their book.
FolderRead readContactsFolder(const std::string& folder, const VCardSink& sink);

}  // namespace peerdex::contacts_store
