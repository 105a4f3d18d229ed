// The vCard reader: the bytes of one file go in, cards come out. Every
// promise is checked through the file reader, the way the store reads:
//
// - every text is UTF-8, and what the cards hold grows at most in
//   proportion to the input;
// - one reader: the lines read in one go (whole_line.h) give the cards
//   that reading every line line by line gives, wanted or not;
// - chunking: read a few bytes at a time, the file gives the same cards;
// - encoding independence: a text that is UTF-8, holds no byte-order mark
//   and names no charset but UTF-8 gives the same cards as UTF-16 of either
//   byte order;
// - joining: exports joined end to end give the cards of each in turn, with
//   byte-order marks between them, and with the first one's last line break
//   missing when the second begins with BEGIN:VCARD;
// - wanting: a receiver that wants only some values gets exactly the cards
//   that hold one, each with only those, as the whole file gives them: no
//   card that holds a wanted value is lost, whatever its encoding.
//
// campaign.sh bounds the memory of a run (-rss_limit_mb and
// -malloc_limit_mb).

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/contacts_store/linux/reading/vcard_file.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

namespace {

namespace cs = peerdex::contacts_store;
using velloway::fuzz::require;

// Every text of a card, in a fixed order, each checked to be UTF-8. The one
// place that knows the card's fields: when they change, only this changes.
using CardTexts = std::vector<std::string>;
using Cards = std::vector<CardTexts>;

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

// The cards of `bytes` read as the store reads a file: one memory file,
// rewritten for every read.
Cards readAsFile(cs::VCardFileReader& reader, std::string_view bytes) {
  static const int file = memfd_create("vcard-fuzz", MFD_CLOEXEC);
  require(file >= 0, "a memory file for the input");
  require(ftruncate(file, 0) == 0 &&
              pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
          "the input written to the memory file");
  require(lseek(file, 0, SEEK_SET) == 0, "the memory file rewound");
  Cards cards;
  cs::readVCardFile(file, reader,
                    [&cards](const cs::VCardFields& card) { cards.push_back(textsOf(card)); });
  return cards;
}

// The same, `readBytes` at a time, by the same reader.
Cards readInReadsOf(cs::VCardFileReader& reader, std::string_view bytes, std::size_t readBytes) {
  static std::vector<char> small;
  small.resize(readBytes);
  std::swap(reader.buffer, small);
  Cards cards = readAsFile(reader, bytes);
  std::swap(reader.buffer, small);
  return cards;
}

// Choices drawn from a generator seeded by the input, so a finding replays
// exactly.
struct Choices {
  std::uint64_t state = 0xcbf29ce484222325U;

  explicit Choices(std::string_view bytes) {
    for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  }
  // A number from 0 to `count` - 1.
  std::size_t below(std::size_t count) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    return static_cast<std::size_t>((state >> 33) % count);
  }
};

constexpr std::string_view kMark = "\xEF\xBB\xBF";

bool startsWithUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether every CHARSET the text may name is UTF-8. Line breaks and blanks
// are taken out first, since a folded header joins its pieces; that may
// find a CHARSET that is none, which only skips the check.
bool namesNoCharsetButUtf8(std::string_view bytes) {
  std::string squeezed;
  for (const char c : bytes) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') squeezed += c;
  }
  squeezed = lowerAscii(squeezed);
  for (std::size_t at = squeezed.find("charset"); at != std::string::npos;
       at = squeezed.find("charset", at + 1)) {
    if (squeezed.compare(at + 7, 6, "=utf-8") != 0) return false;
  }
  return true;
}

// Whether U+FFFE stands where UTF-16 takes it for the mark of the other
// byte order: at the start of a line, or right after END:VCARD, other marks
// aside. (Any END:VCARD is taken for such a line here, which only skips the
// check more often.)
bool reversedMarkWhereAnExportMayBegin(std::string_view bytes) {
  constexpr std::string_view kReversed = "\xEF\xBF\xBE";
  for (std::size_t at = bytes.find(kReversed); at != std::string_view::npos;
       at = bytes.find(kReversed, at + 1)) {
    std::string_view before = bytes.substr(0, at);
    while (before.ends_with(kMark) || before.ends_with(kReversed)) {
      before.remove_suffix(kMark.size());
    }
    if (before.empty() || before.ends_with('\r') || before.ends_with('\n') ||
        lowerAscii(before.substr(before.size() - std::min<std::size_t>(before.size(), 9))) ==
            "end:vcard") {
      return true;
    }
  }
  return false;
}

// The UTF-16 bytes of the UTF-8 text `utf8`, after a byte-order mark.
// Written here rather than taken from ICU, which the reader uses.
std::string utf16Of(std::string_view utf8, bool littleEndian) {
  std::string out;
  const auto unit = [&out, littleEndian](std::uint32_t value) {
    const char high = static_cast<char>(value >> 8);
    const char low = static_cast<char>(value & 0xFF);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  };
  unit(0xFEFF);
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t point = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      point = point << 6 | (static_cast<unsigned char>(utf8[at + k]) & 0x3FU);
    }
    at += length;
    if (point < 0x10000) {
      unit(point);
    } else {
      unit(0xD800 + ((point - 0x10000) >> 10));
      unit(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return out;
}

void checkEncodingIndependence(cs::VCardFileReader& reader, std::string_view bytes,
                               const Cards& asUtf8) {
  if (!velloway::fuzz::isValidUtf8(bytes) || bytes.find(kMark) != std::string_view::npos ||
      reversedMarkWhereAnExportMayBegin(bytes) || !namesNoCharsetButUtf8(bytes)) {
    return;
  }
  require(readAsFile(reader, utf16Of(bytes, true)) == asUtf8,
          "UTF-16LE gives the cards of the same text in UTF-8");
  require(readAsFile(reader, utf16Of(bytes, false)) == asUtf8,
          "UTF-16BE gives the cards of the same text in UTF-8");
}

std::string_view withoutMarks(std::string_view text) {
  while (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

// Whether `text` begins with a blank, which folds it into the line before.
bool beginsWithBlank(std::string_view text) {
  text = withoutMarks(text);
  return text.starts_with(' ') || text.starts_with('\t');
}

// Whether `after`, read right after `before`, which ends with a line break,
// folds into its last line: an LF after a CR belongs to the CR.
bool foldsIntoLastLine(std::string_view before, std::string_view after) {
  if (before.ends_with('\r') && after.starts_with('\n')) after.remove_prefix(1);
  return beginsWithBlank(after);
}

Cards joined(Cards first, const Cards& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// An export A made of the input's first bytes and a last line that closes
// its last card, and an export B of the rest; joined, they give the cards
// of A and then those of B.
void checkJoining(cs::VCardFileReader& reader, std::string_view bytes, Choices& choices) {
  const std::size_t cut = choices.below(bytes.size() + 1);
  const std::string_view lineBreak =
      std::array<std::string_view, 3>{"\r\n", "\n", "\r"}[choices.below(3)];
  const std::string_view endLine =
      std::array<std::string_view, 3>{"END:VCARD", "end:vcard", "End:vCard"}[choices.below(3)];
  const std::string_view beginLine = std::array<std::string_view, 3>{
      "BEGIN:VCARD", "begin:vcard", "Begin:VCard"}[choices.below(3)];
  std::string marks;
  for (std::size_t count = 1 + choices.below(3); count > 0; --count) marks += kMark;

  // The empty line ends whatever the input's first bytes left open, such as
  // a quoted-printable soft break, so that END:VCARD begins a line.
  const std::string cutLine = std::string(bytes.substr(0, cut)) + std::string(lineBreak);
  const std::string a =
      cutLine + std::string(lineBreak) + std::string(endLine) + std::string(lineBreak);
  const std::string_view b = bytes.substr(cut);
  if (startsWithUtf16Mark(a) || startsWithUtf16Mark(b)) return;
  const Cards cardsOfA = readAsFile(reader, a);
  // The END closes A's last card only when no card, nor a card nested in an
  // AGENT, is left open: a TEL after each further END would land in one.
  std::string probe = a + "TEL:1\n";
  // Each nested card needs a line with a ':', so there are no more of them.
  const auto nestedAtMost = static_cast<std::size_t>(std::count(a.begin(), a.end(), ':'));
  for (std::size_t k = 0; k < nestedAtMost; ++k) probe += "END:VCARD\nTEL:1\n";
  if (readAsFile(reader, probe) != cardsOfA) return;

  const Cards expected = joined(cardsOfA, readAsFile(reader, b));
  if (!foldsIntoLastLine(a, b)) {
    require(readAsFile(reader, a + std::string(b)) == expected,
            "joined exports give the cards of each in turn");
  }
  if (!beginsWithBlank(b)) {
    require(readAsFile(reader, a + marks + std::string(b)) == expected,
            "joined exports give the cards of each in turn, marks between them");
  }
  const std::string beginsNext = std::string(beginLine) + std::string(lineBreak);
  if (!foldsIntoLastLine(beginsNext, b)) {
    const std::string nextExport = beginsNext + std::string(b);
    const std::string aWithoutBreak = a.substr(0, a.size() - lineBreak.size());
    const Cards expectedNext = joined(cardsOfA, readAsFile(reader, nextExport));
    require(readAsFile(reader, aWithoutBreak + nextExport) == expectedNext,
            "END:VCARD and BEGIN:VCARD on one line end one card and begin the next");
    require(readAsFile(reader, aWithoutBreak + marks + nextExport) == expectedNext,
            "END:VCARD and BEGIN:VCARD on one line, marks between them");
  }
}

// A card with its numbers and addresses apart.
struct SplitCard {
  std::string name;
  std::string organization;
  std::vector<std::string> phones;
  std::vector<std::string> emails;
  bool operator==(const SplitCard&) const = default;
};

std::vector<SplitCard> readSplit(
    cs::VCardFileReader& reader, std::string_view bytes,
    const std::function<bool(cs::VCardValueKind, std::string_view)>& wants) {
  static const int file = memfd_create("vcard-fuzz-wanted", MFD_CLOEXEC);
  require(file >= 0 && ftruncate(file, 0) == 0 &&
              pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
          "the input written to a memory file");
  std::vector<SplitCard> cards;
  const auto take = [&cards](const cs::VCardFields& card) {
    SplitCard split{std::string(card.formattedFullName.value_or("")),
                    std::string(card.organizationName),
                    {},
                    {}};
    for (const std::string_view number : card.phoneNumbers) split.phones.emplace_back(number);
    for (const std::string_view address : card.emailAddresses) split.emails.emplace_back(address);
    cards.push_back(std::move(split));
  };
  if (wants) {
    cs::readVCardFile(file, reader, cs::VCardSink(take, wants));
  } else {
    cs::readVCardFile(file, reader, take);
  }
  return cards;
}

// Wants the values of one kind whose bytes hash to one residue in three,
// the residue drawn from the input.
void checkWanting(cs::VCardFileReader& reader, std::string_view bytes, Choices& choices) {
  const std::size_t residue = choices.below(3);
  const auto wanted = [residue](cs::VCardValueKind kind, std::string_view value) {
    std::uint64_t hash = kind == cs::VCardValueKind::phoneNumber ? 7 : 11;
    for (const char c : value) hash = hash * 31 + static_cast<unsigned char>(c);
    return hash % 3 == residue;
  };
  std::vector<SplitCard> expected;
  for (SplitCard card : readSplit(reader, bytes, {})) {
    std::erase_if(card.phones, [&](const std::string& number) {
      return !wanted(cs::VCardValueKind::phoneNumber, number);
    });
    std::erase_if(card.emails, [&](const std::string& address) {
      return !wanted(cs::VCardValueKind::emailAddress, address);
    });
    if (!card.phones.empty() || !card.emails.empty()) expected.push_back(std::move(card));
  }
  require(readSplit(reader, bytes, wanted) == expected,
          "a receiver gets exactly the cards that hold a value it wants, with those values");
}

// A reader whose parser reads every line line by line.
cs::VCardFileReader& lineByLineReader() {
  static cs::VCardFileReader reader;
  cs::setVCardWholeLines(*reader.parser, cs::WholeLines::none);
  return reader;
}

// The cards of the lines read in one go against those of every line read
// line by line, wanted by a receiver as in checkWanting or not.
void checkOneReader(cs::VCardFileReader& reader, std::string_view bytes, const Cards& asFile,
                    Choices& choices) {
  cs::VCardFileReader& lineByLine = lineByLineReader();
  require(readAsFile(lineByLine, bytes) == asFile,
          "lines read in one go give the cards of lines read line by line");
  const std::size_t residue = choices.below(3);
  const auto wanted = [residue](cs::VCardValueKind kind, std::string_view value) {
    return (value.size() + (kind == cs::VCardValueKind::phoneNumber ? 0 : 1)) % 3 == residue;
  };
  require(readSplit(reader, bytes, wanted) == readSplit(lineByLine, bytes, wanted),
          "lines read in one go give the wanted cards of lines read line by line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static cs::VCardFileReader reader;
  const Cards asFile = readAsFile(reader, bytes);

  std::size_t textBytes = 0;
  for (const CardTexts& card : asFile) {
    for (const std::string& text : card) textBytes += text.size();
  }
  // A legacy charset may widen a byte to a few; nothing more may grow.
  require(textBytes <= 16 * size, "the cards hold at most 16 bytes of text per input byte");

  Choices choices(bytes);
  require(readInReadsOf(reader, bytes, 1 + choices.below(64)) == asFile,
          "reads of any size give the cards of the whole file");
  checkEncodingIndependence(reader, bytes, asFile);
  checkJoining(reader, bytes, choices);
  checkWanting(reader, bytes, choices);
  checkOneReader(reader, bytes, asFile, choices);
  return 0;
}
