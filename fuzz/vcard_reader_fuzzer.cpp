// The vCard reader: the bytes of one file go in, cards come out. Read as a
// file (the way the store reads, UTF-16 included), whole, or in chunks cut
// at points drawn from the input, the same cards come out; every text is
// UTF-8; what the cards hold grows at most in proportion to the input.
// campaign.sh bounds the memory of a run (-rss_limit_mb and
// -malloc_limit_mb).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/contacts_store/linux/vcard_file.h"
#include "peerdex/contacts_store/linux/vcard_parser.h"

namespace {

namespace cs = peerdex::contacts_store;
using velloway::fuzz::require;

// Every text of a card, in a fixed order, each checked to be UTF-8. The one
// place that knows the card's fields: when they change, only this changes.
using CardTexts = std::vector<std::string>;

CardTexts textsOf(const cs::VCardFields& card) {
  CardTexts texts{std::string(card.formattedFullName.value_or("")),
                  std::string(card.organizationName)};
  for (const std::string_view number : card.phoneNumbers) texts.emplace_back(number);
  for (const std::string_view address : card.emailAddresses) texts.emplace_back(address);
  for (const std::string& text : texts) {
    require(velloway::fuzz::isValidUtf8(text), "every text of a card is UTF-8");
  }
  return texts;
}

cs::VCardSink collectInto(std::vector<CardTexts>& cards) {
  return [&cards](const cs::VCardFields& card) { cards.push_back(textsOf(card)); };
}

// Chunk lengths from 1 to 64 drawn from a generator seeded by the input, so
// a finding replays exactly.
std::vector<CardTexts> readInChunks(cs::VCardParser& parser, std::string_view bytes) {
  std::uint64_t state = 0xcbf29ce484222325U;
  for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  std::vector<CardTexts> cards;
  const cs::VCardSink sink = collectInto(cards);
  cs::startVCardStream(parser);
  while (!bytes.empty()) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    const std::size_t length = std::min<std::size_t>(bytes.size(), 1 + (state >> 58));
    cs::feedVCardStream(parser, bytes.substr(0, length), sink);
    bytes.remove_prefix(length);
  }
  cs::finishVCardStream(parser, sink);
  return cards;
}

// The cards of `bytes` read as the store reads a file: one memory file,
// rewritten for every input.
std::vector<CardTexts> readAsFile(cs::VCardFileReader& reader, std::string_view bytes) {
  static const int file = memfd_create("vcard-fuzz", MFD_CLOEXEC);
  require(file >= 0, "a memory file for the input");
  require(ftruncate(file, 0) == 0 &&
              pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
          "the input written to the memory file");
  require(lseek(file, 0, SEEK_SET) == 0, "the memory file rewound");
  std::vector<CardTexts> cards;
  cs::readVCardFile(file, reader, collectInto(cards));
  return cards;
}

bool startsWithUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static cs::VCardFileReader reader;
  const std::vector<CardTexts> asFile = readAsFile(reader, bytes);

  std::size_t textBytes = 0;
  for (const CardTexts& card : asFile) {
    for (const std::string& text : card) textBytes += text.size();
  }
  // A legacy charset may widen a byte to a few; nothing more may grow.
  require(textBytes <= 16 * size, "the cards hold at most 16 bytes of text per input byte");
  if (startsWithUtf16Mark(bytes)) return 0;

  // One parser serves stream after stream: the same bytes, now in chunks,
  // through the parser that has just read them as a file.
  require(readInChunks(*reader.parser, bytes) == asFile,
          "chunks of any size give the cards of the whole file");
  return 0;
}
