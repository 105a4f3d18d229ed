#include "peerdex/contacts_store/linux/vcard_file.h"

#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>

namespace peerdex::contacts_store {

namespace {

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

Converter openConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status), &ucnv_close);
  if (U_FAILURE(status)) converter.reset();
  return converter;
}

// Turns a UTF-16 file into UTF-8 for the parser, chunk by chunk. ICU's
// "UTF-16" converter reads the byte-order mark to learn the byte order,
// keeps a code unit or a surrogate pair split between chunks until the
// next, and replaces what is ill-formed by U+FFFD.
struct Utf16Decoding {
  Converter utf16 = openConverter("UTF-16");
  Converter utf8 = openConverter("UTF-8");
  std::array<UChar, 1024> pivot{};
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  bool started = false;
  std::array<char, size_t{64} * 1024> converted{};
};

// Converts the bytes from `source` to `sourceEnd` (the last of the file
// when `last`) and feeds the text to `parser`.
void feedUtf16(Utf16Decoding& decoding, const char* source, const char* sourceEnd, bool last,
               VCardParser& parser, const VCardSink& sink) {
  if (!decoding.utf16 || !decoding.utf8) return;
  for (;;) {
    char* target = decoding.converted.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(decoding.utf8.get(), decoding.utf16.get(), &target,
                   decoding.converted.data() + decoding.converted.size(), &source, sourceEnd,
                   decoding.pivot.data(), &decoding.pivotSource, &decoding.pivotTarget,
                   decoding.pivot.data() + decoding.pivot.size(), !decoding.started, last, &status);
    decoding.started = true;
    feedVCardStream(parser,
                    std::string_view(decoding.converted.data(),
                                     static_cast<size_t>(target - decoding.converted.data())),
                    sink);
    if (status != U_BUFFER_OVERFLOW_ERROR) return;  // all taken, or nothing more to be had
  }
}

bool beginsWithUtf16ByteOrderMark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

void readVCardFile(int file, VCardFileReader& reader, const VCardSink& sink) {
  // A device or a FIFO (perhaps swapped in after the folder was listed) may
  // never end: only a regular file is read.
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
  // No further than the size the file has now: one that grows while read,
  // or one of /proc's that claims a size of 0 and never ends, ends here.
  auto remaining = static_cast<uint64_t>(status.st_size);
  startVCardStream(*reader.parser);
  std::unique_ptr<Utf16Decoding> utf16;  // for the rare file that needs it
  bool first = true;
  while (remaining > 0) {
    const size_t wanted = std::min<uint64_t>(reader.buffer.size(), remaining);
    const ssize_t count = read(file, reader.buffer.data(), wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the end, or an error: keep what was read
    remaining -= static_cast<uint64_t>(count);
    const std::string_view bytes(reader.buffer.data(), static_cast<size_t>(count));
    if (first && beginsWithUtf16ByteOrderMark(bytes)) utf16 = std::make_unique<Utf16Decoding>();
    first = false;
    if (utf16) {
      feedUtf16(*utf16, bytes.data(), bytes.data() + bytes.size(), false, *reader.parser, sink);
    } else {
      feedVCardStream(*reader.parser, bytes, sink);
    }
  }
  if (utf16) {
    // ICU wants a source even when none is left.
    const char* const end = reader.buffer.data();
    feedUtf16(*utf16, end, end, true, *reader.parser, sink);
  }
  finishVCardStream(*reader.parser, sink);
}

}  // namespace peerdex::contacts_store
