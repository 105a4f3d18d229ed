#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "peerdex/contacts_store/linux/reading/vcard_lines.h"
#include "peerdex/contacts_store/linux/reading/vcard_property.h"
#include "peerdex/contacts_store/linux/reading/whole_line.h"
#include "text/ascii.h"

namespace peerdex::contacts_store {

// The three stages of reading: lines (vcard_lines), what each line says
// (vcard_property), and, here, the cards they make.
struct VCardParser {
  VCardLines lines;
  VCardHeader header;  // of the line being read
  VCardStreamBytes streamBytes = VCardStreamBytes::asWritten;
  WholeLines wholeLines = WholeLines::read;

  // The card being read.
  bool inCard = false;
  bool version21 = false;
  bool previousWasEmptyAgent = false;
  size_t agentDepth = 0;  // cards nested in an AGENT, whose properties are not ours
  VCardTexts texts;
  std::string numericValue;  // a long TEL value read whole, its numeric characters kept
};

void VCardParserDeleter::operator()(VCardParser* parser) const { delete parser; }

namespace {

using velloway::text::equalsIgnoringAsciiCase;
using velloway::text::trimAsciiBlanks;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Which properties are worth keeping the value of, given where we are. An
// END outside a card may still hold the BEGIN of the next (joinsNextCard).
bool wanted(const VCardParser& parser, VCardProperty property) {
  if (!parser.inCard) return property == VCardProperty::begin || property == VCardProperty::end;
  if (parser.agentDepth > 0) {
    return property == VCardProperty::begin || property == VCardProperty::end ||
           property == VCardProperty::agent;
  }
  return property != VCardProperty::other;
}

void openCard(VCardParser& parser) {
  parser.inCard = true;
  parser.version21 = false;
  parser.agentDepth = 0;
}

// The only place a card is left: openCard finds it empty.
void clearCard(VCardParser& parser) {
  clearVCardTexts(parser.texts);
  parser.inCard = false;
  // The version is the card's: between cards, and in the next file, lines
  // fold by the rules of 3.0 and 4.0 again.
  parser.version21 = false;
  parser.agentDepth = 0;
}

// A card without any of the properties we read can never be found or
// shown, so it is not handed out; this also bounds what a file of empty
// cards costs. Nor is a card without a value its receiver wants.
void closeCard(VCardParser& parser, const VCardSink& sink) {
  const VCardTexts& texts = parser.texts;
  if (texts.hasContent && (!sink.wants || texts.wanted)) {
    sink.takeCard(viewVCardTexts(parser.texts));
  }
  clearCard(parser);
}

void beginCard(VCardParser& parser, const VCardSink& sink) {
  if (!parser.inCard) {
    openCard(parser);
  } else if (parser.previousWasEmptyAgent) {
    ++parser.agentDepth;  // vCard 2.1 writes an AGENT's card right after "AGENT:"
  } else {
    // Any other BEGIN inside a card means that card lacked its END.
    closeCard(parser, sink);
    openCard(parser);
  }
}

void endCard(VCardParser& parser, const VCardSink& sink) {
  if (!parser.inCard) return;
  if (parser.agentDepth > 0) {
    --parser.agentDepth;
    return;
  }
  closeCard(parser, sink);
}

bool namesVCard(std::string_view value) {
  constexpr std::string_view kVCard = "VCARD";
  if (value.size() == kVCard.size()) {
    // The usual value, without blanks, compared at once: a byte and'ed with
    // 0xDF is an upper-case letter only if it is that letter in either case.
    uint32_t head = 0;
    uint32_t expected = 0;
    std::memcpy(&head, value.data(), sizeof head);
    std::memcpy(&expected, kVCard.data(), sizeof expected);
    return (head & 0xDFDF'DFDF) == expected && (value[4] & 0xDF) == kVCard[4];
  }
  return equalsIgnoringAsciiCase(trimAsciiBlanks(value), kVCard);
}

// An export that lacks its last line break, joined to the next, puts both
// on one line: "END:VCARD" then "BEGIN:VCARD", perhaps with the next one's
// byte-order marks between them. Nothing else is taken for a joined line,
// so a value that merely holds these words stays a value.
bool joinsNextCard(std::string_view endValue) {
  std::string_view rest = trimAsciiBlanks(endValue);
  constexpr std::string_view kVCard = "VCARD";
  if (rest.size() < kVCard.size() ||
      !equalsIgnoringAsciiCase(rest.substr(0, kVCard.size()), kVCard)) {
    return false;
  }
  rest.remove_prefix(kVCard.size());
  while (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  return equalsIgnoringAsciiCase(rest, "BEGIN:VCARD");
}

// Whether a value of `property` written in `encoding` keeps its numeric
// characters past the cap: a TEL value whose bytes are its UTF-8 text.
bool keepsNumericPastCap(VCardProperty property, const ValueEncoding& encoding) {
  return property == VCardProperty::phone && encoding.transfer == TransferEncoding::none &&
         namesUtf8(encoding.charset);
}

// Reads the header of the line being read, once its ':' is reached.
void startValue(VCardParser& parser) {
  VCardLines& lines = parser.lines;
  readVCardHeader(lines.headerText, parser.header);
  if (!wanted(parser, parser.header.property)) parser.header.property = VCardProperty::other;
  lines.keepValue = parser.header.property != VCardProperty::other;
  lines.quotedPrintable = parser.header.transfer == TransferEncoding::quotedPrintable;
  lines.numericPastCap =
      keepsNumericPastCap(parser.header.property, encodingOf(parser.header, parser.streamBytes));
}

// Acts on a complete property line of `property`, wanted where it stands,
// with the value `value` written in `encoding` (empty unless its property
// is one we keep) and lying where `lies` says. Inlined into the one-go
// loop, where a call for each line cost a tenth of its instructions.
[[gnu::always_inline]] inline void finishProperty(VCardParser& parser, VCardProperty property,
                                                  const ValueEncoding& encoding,
                                                  std::string_view value, ValueLies lies,
                                                  const VCardSink& sink) {
  bool emptyAgent = false;
  switch (property) {
    case VCardProperty::other:
      break;
    case VCardProperty::begin:
      if (namesVCard(value)) beginCard(parser, sink);
      break;
    case VCardProperty::end:
      if (namesVCard(value)) {
        endCard(parser, sink);
      } else if (joinsNextCard(value)) {
        endCard(parser, sink);
        beginCard(parser, sink);
      }
      break;
    case VCardProperty::version:
      parser.version21 = trimAsciiBlanks(value) == "2.1";
      break;
    case VCardProperty::agent:
      emptyAgent = trimAsciiBlanks(value).empty();
      break;
    default:
      storeVCardText(parser.texts, property, encoding, value, lies, sink);
      break;
  }
  parser.previousWasEmptyAgent = emptyAgent;
}

// Acts on the line that readVCardLines has completed.
void finishLine(VCardParser& parser, const VCardSink& sink) {
  if (!parser.lines.hasValue) return;  // a line without ':' carries nothing
  ValueEncoding encoding = encodingOf(parser.header, parser.streamBytes);
  encoding.cut = parser.lines.valueCut;
  finishProperty(parser, parser.header.property, encoding, parser.lines.valueText,
                 ValueLies::inLineBuffer, sink);
}

// How the value of `line` is written: plain, unless its parameters say
// otherwise. The parameters matter only for a value that is decoded, or
// that ends in '=' and may go on in the next line.
ValueEncoding encodingOfLine(VCardParser& parser, const WholeLine& line, const char* end) {
  if (line.nameEnd == line.colon || !(isCardText(line.property) || line.valueEndsInEquals()) ||
      !mayNameEncoding(line, end)) {
    return {};
  }
  readVCardParameters(line.parameters(), parser.header);
  return encodingOf(parser.header, parser.streamBytes);
}

// Takes `line`, read whole in a chunk that ends at `end`: false when it is
// one for readVCardLines after all (a soft break).
bool takeWholeLine(VCardParser& parser, const WholeLine& line, const char* end,
                   const VCardSink& sink) {
  ValueEncoding encoding = encodingOfLine(parser, line, end);
  if (encoding.transfer == TransferEncoding::quotedPrintable && line.valueEndsInEquals()) {
    return false;  // a soft break joins the next line: readVCardLines joins them
  }
  if (!wanted(parser, line.property)) {
    parser.previousWasEmptyAgent = false;
    return true;
  }
  std::string_view value = line.value();
  if (value.size() > kMaxVCardValueBytes) {
    value = keptValue(value, keepsNumericPastCap(line.property, encoding), parser.numericValue,
                      encoding.cut);
  }
  finishProperty(parser, line.property, encoding, value, ValueLies::inChunk, sink);
  return true;
}

// Reads the lines at `bytes.at` that lie whole there, each in one go, until
// one is for readVCardLines.
void readWholeLines(VCardParser& parser, VCardChunk& bytes, EndsStream endsStream,
                    const VCardSink& sink) {
  if (parser.wholeLines == WholeLines::none || !atLineStart(parser.lines) ||
      bytes.at == bytes.end || !beginsWholeLine(*bytes.at)) {
    return;
  }
  // From here on wholeLineAt reads a line only where the next begins so.
  VCardChunk chunk = bytes;
  WholeLine line;
  while (chunk.at < chunk.end && wholeLineAt(chunk, endsStream, line)) {
    if (line.property == VCardProperty::other && !line.valueEndsInEquals()) {
      parser.previousWasEmptyAgent = false;  // most lines: nothing to read, no soft break
    } else if (!takeWholeLine(parser, line, chunk.end, sink)) {
      break;
    }
    chunk.at = line.next;
  }
  bytes.at = chunk.at;
}

}  // namespace

VCardParserPointer newVCardParser() { return VCardParserPointer(new VCardParser); }

void setVCardWholeLines(VCardParser& parser, WholeLines wholeLines) {
  parser.wholeLines = wholeLines;
}

void startVCardStream(VCardParser& parser, VCardStreamBytes streamBytes) {
  startVCardLines(parser.lines);
  parser.streamBytes = streamBytes;
  clearCard(parser);  // a stream left without its finish loses its last card
  parser.previousWasEmptyAgent = false;
}

void feedVCardStream(VCardParser& parser, std::string_view chunk, const VCardSink& sink,
                     EndsStream endsStream) {
  VCardChunk bytes = vcardChunk(chunk);
  for (;;) {
    readWholeLines(parser, bytes, endsStream, sink);
    const FoldedBlank foldedBlank = parser.version21 ? FoldedBlank::kept : FoldedBlank::dropped;
    switch (readVCardLines(parser.lines, bytes, foldedBlank)) {
      case VCardLineEvent::needBytes:
        keepNamesPastChunk(parser.texts);
        return;
      case VCardLineEvent::valueStarts:
        startValue(parser);
        break;
      case VCardLineEvent::lineEnds:
        finishLine(parser, sink);
        break;
    }
  }
}

void finishVCardStream(VCardParser& parser, const VCardSink& sink) {
  if (endVCardLines(parser.lines)) finishLine(parser, sink);
  if (parser.inCard) closeCard(parser, sink);  // a card cut off still counts
  startVCardStream(parser);
}

VCard copyVCard(const VCardFields& card) {
  VCard copy;
  if (card.formattedFullName) copy.contact.formattedFullName = std::string(*card.formattedFullName);
  copy.contact.organizationName = card.organizationName;
  for (const std::string_view number : card.phoneNumbers) {
    copy.contact.phoneNumbers.push_back({std::string(number)});
  }
  for (const std::string_view address : card.emailAddresses) {
    copy.emailAddresses.emplace_back(address);
  }
  return copy;
}

std::vector<VCard> parseVCards(std::string_view text) {
  const VCardParserPointer parser = newVCardParser();
  std::vector<VCard> cards;
  const VCardSink keep = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  feedVCardStream(*parser, text, keep, EndsStream::yes);
  finishVCardStream(*parser, keep);
  return cards;
}

}  // namespace peerdex::contacts_store
