#pragma once

// Which failures of the walk leave the book incomplete. A book read in part
// is no answer; but what changed while it was read, what this user may not
// read and links that lead out were never part of it.

#include <cerrno>

namespace peerdex::contacts_store {

// Whether `error`, met opening, listing or reading an entry of the book,
// means the book could not be read whole. Not so when the entry changed
// since it was listed (gone, turned into a link, or into what is no regular
// file or folder) or this user may not read it: such an entry is no part of
// this user's book.
inline bool failsTheBook(int error) {
  switch (error) {
    case ENOENT:   // gone
    case ENOTDIR:  // a folder on the way, or the folder itself, is one no more
    case ELOOP:    // turned into a link, which is not followed
    case ENXIO:    // turned into a socket
    case ENODEV:   // turned into a device without a driver
    case ESTALE:   // turned into another file than the one checked
    case EACCES:   // this user may not read it
    case EPERM:    // likewise, by other rules than the mode bits
      return false;
    default:
      return true;
  }
}

// The same for `error`, met following a link, where besides these a link
// that leads out (EXDEV), one the kernel would not follow (ENAMETOOLONG),
// and a kernel or sandbox without openat2 (ENOSYS, EINVAL for flags it
// does not know, EPERM from a filter) say nothing about the book: then the
// link is not followed. EAGAIN counts once the tries the kernel asked for
// are spent.
inline bool failsTheBookThroughLink(int error) {
  return error != EXDEV && error != ENAMETOOLONG && error != ENOSYS && error != EINVAL &&
         failsTheBook(error);
}

// Whether `error` says the system ran short (of descriptors or memory):
// what stat says of a link, which may lead anywhere, counts only then.
inline bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace peerdex::contacts_store
