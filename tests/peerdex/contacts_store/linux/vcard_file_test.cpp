#include "peerdex/contacts_store/linux/vcard_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/peerdex/contacts_store/linux/test_support.h"
#include "tests/support/utf16_bytes.h"

namespace peerdex::contacts_store {
namespace {

using testing::card;
using testing::runInChild;
using testing::TemporaryFolder;
using testing::writeFile;
using velloway::testing::utf16Bytes;

// The full names of the cards of the file at `path`, read by readVCardFile;
// absent when it cannot be opened.
std::optional<std::vector<std::string>> namesInFile(const char* path,
                                                    const VCardSink& alsoSink = {}) {
  const int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return std::nullopt;
  VCardFileReader reader;
  std::vector<std::string> names;
  readVCardFile(file, reader, [&](const VCardFields& fields) {
    names.emplace_back(fields.formattedFullName.value_or(""));
    if (alsoSink) alsoSink(fields);
  });
  close(file);
  return names;
}

TEST(ReadVCardFile, ReadsTheCardsOfARegularFile) {
  const TemporaryFolder folder;
  writeFile(folder.path() / "a.vcf", card("one") + card("two"));
  EXPECT_EQ(namesInFile((folder.path() / "a.vcf").c_str()),
            (std::vector<std::string>{"one", "two"}));
}

TEST(ReadVCardFile, AFileThatGrowsWhileReadEndsAtItsSizeWhenOpened) {
  const TemporaryFolder folder;
  const std::filesystem::path path = folder.path() / "growing.vcf";
  writeFile(path, card("first") + card("second"));
  int appended = 0;
  const auto names = namesInFile(path.c_str(), [&](const VCardFields&) {
    if (++appended > 8) return;  // without the bound, this would never end
    std::ofstream(path, std::ios::binary | std::ios::app) << card("appended");
  });
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
}

TEST(ReadVCardFile, ReadsUtf16FilesThatBeginWithAByteOrderMark) {
  const TemporaryFolder folder;
  // A long first card puts later code units across the reads' chunks.
  const std::u16string longNote(100'000, u'x');
  const std::u16string text = u"BEGIN:VCARD\r\nFN:Zo\u00EB \U0001F600\r\nNOTE:" + longNote +
                              u"\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:\u0141ukasz\r\nEND:VCARD\r\n";
  const std::vector<std::string> names = {"Zo\xC3\xAB \xF0\x9F\x98\x80", "\xC5\x81ukasz"};
  for (const bool littleEndian : {true, false}) {
    const std::filesystem::path path = folder.path() / "utf16.vcf";
    writeFile(path, utf16Bytes(text, littleEndian));
    EXPECT_EQ(namesInFile(path.c_str()), names) << (littleEndian ? "little" : "big") << "-endian";
  }
  // A lone surrogate and a last odd byte are replaced, not fatal.
  writeFile(folder.path() / "broken.vcf",
            utf16Bytes(u"BEGIN:VCARD\r\nFN:A\xD800 B\r\nEND:VCARD\r\n", true) + "\x41");
  EXPECT_EQ(namesInFile((folder.path() / "broken.vcf").c_str()),
            std::vector<std::string>{"A\xEF\xBF\xBD B"});
}

// Opened after the listing, such a file would be read for ever.
TEST(ReadVCardFile, EndlessAndSpecialFilesEndAtOnce) {
  for (const char* path : {"/proc/self/pagemap", "/dev/zero", "/dev/urandom"}) {
    const std::optional<int> read = runInChild(
        [path] {
          const auto names = namesInFile(path);
          return names && names->empty() ? 0 : 1;
        },
        20);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 0) << path << (*read < 0 ? " did not end" : " gave cards or did not open");
  }
}

}  // namespace
}  // namespace peerdex::contacts_store
