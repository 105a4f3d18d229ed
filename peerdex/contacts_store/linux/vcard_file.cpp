#include "peerdex/contacts_store/linux/vcard_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace peerdex::contacts_store {

void readVCardFile(int file, VCardFileReader& reader, const VCardSink& sink) {
  // A device or a FIFO (perhaps swapped in after the folder was listed) may
  // never end: only a regular file is read.
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
  // No further than the size the file has now: one that grows while read,
  // or one of /proc's that claims a size of 0 and never ends, ends here.
  auto remaining = static_cast<uint64_t>(status.st_size);
  startVCardStream(*reader.parser);
  while (remaining > 0) {
    const size_t wanted = std::min<uint64_t>(reader.buffer.size(), remaining);
    const ssize_t count = read(file, reader.buffer.data(), wanted);
    if (count > 0) {
      remaining -= static_cast<uint64_t>(count);
      feedVCardStream(*reader.parser,
                      std::string_view(reader.buffer.data(), static_cast<size_t>(count)), sink);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end, or an error: keep what was read
    }
  }
  finishVCardStream(*reader.parser, sink);
}

}  // namespace peerdex::contacts_store
