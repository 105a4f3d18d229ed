#include "peerdex/contacts_store/linux/vcard_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "peerdex/contacts_store/linux/vcard_name.h"
#include "peerdex/contacts_store/linux/vcard_value.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

namespace {

// Texts of one kind from one card, in one buffer: once the buffers have
// grown, a card costs no allocation.
struct TextList {
  std::string bytes;
  std::vector<size_t> ends;
  std::vector<std::string_view> views;  // made when the card is handed out
};

void clearTexts(TextList& list) {
  list.bytes.clear();
  list.ends.clear();
}

void addText(TextList& list, std::string_view text) {
  list.bytes.append(text);
  list.ends.push_back(list.bytes.size());
}

std::span<const std::string_view> viewTexts(TextList& list) {
  list.views.clear();
  size_t begin = 0;
  for (const size_t end : list.ends) {
    list.views.push_back(std::string_view(list.bytes).substr(begin, end - begin));
    begin = end;
  }
  return list.views;
}

}  // namespace

struct VCardParser {
  enum class Phase : unsigned char { lineStart, header, value, skippedValue };
  enum class Property : unsigned char {
    other,
    begin,
    end,
    version,
    agent,
    fullName,
    name,
    organization,
    phone,
    email
  };

  // The logical line being assembled.
  Phase phase = Phase::lineStart;
  Phase interruptedPhase = Phase::lineStart;  // where the last physical line ended
  bool lineOpen = false;                      // a property line has started and may continue
  bool afterCR = false;    // a CR ended the last line; an LF right after belongs to it
  bool softBreak = false;  // a quoted-printable "=" ended the last line
  bool headerQuoted = false;
  bool headerTooLong = false;
  bool hasValue = false;  // the ':' before the value was seen
  unsigned char lastValueByte = 0;
  Property property = Property::other;
  bool quotedPrintable = false;
  std::string header;
  std::string charset;
  std::string value;
  ValueScratch scratch;
  std::string unescaped;

  // The card being read.
  bool inCard = false;
  bool version21 = false;
  bool previousWasEmptyAgent = false;
  size_t agentDepth = 0;  // cards nested in an AGENT, whose properties are not ours
  bool hasContent = false;
  bool hasFullName = false;  // an FN with more than white space was seen
  bool hasName = false;
  bool hasOrganization = false;
  std::string fullName;  // the first FN, formatted into the card when it closes
  NameComponents name;   // the first N, likewise
  std::string joinedName;
  std::string organization;
  TextList phones;
  TextList emails;
};

void VCardParserDeleter::operator()(VCardParser* parser) const { delete parser; }

namespace {

using Phase = VCardParser::Phase;
using Property = VCardParser::Property;

// Names and parameters are short; a longer header is not one we read.
constexpr size_t kMaxHeaderBytes = size_t{4} * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using velloway::text::equalsIgnoringAsciiCase;
using velloway::text::trimAsciiBlanks;

std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

Property propertyNamed(std::string_view name) {
  // By length first: every line of every card passes here.
  switch (name.size()) {
    case 1:
      if (equalsIgnoringAsciiCase(name, "N")) return Property::name;
      break;
    case 2:
      if (equalsIgnoringAsciiCase(name, "FN")) return Property::fullName;
      break;
    case 3:
      if (equalsIgnoringAsciiCase(name, "TEL")) return Property::phone;
      if (equalsIgnoringAsciiCase(name, "END")) return Property::end;
      if (equalsIgnoringAsciiCase(name, "ORG")) return Property::organization;
      break;
    case 5:
      if (equalsIgnoringAsciiCase(name, "BEGIN")) return Property::begin;
      if (equalsIgnoringAsciiCase(name, "EMAIL")) return Property::email;
      if (equalsIgnoringAsciiCase(name, "AGENT")) return Property::agent;
      break;
    case 7:
      if (equalsIgnoringAsciiCase(name, "VERSION")) return Property::version;
      break;
    default:
      break;
  }
  return Property::other;
}

// Splits the next parameter off `rest` at a ';' outside double quotes.
std::string_view takeParameter(std::string_view& rest) {
  bool quoted = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '"') {
      quoted = !quoted;
    } else if (rest[i] == ';' && !quoted) {
      const std::string_view parameter = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return parameter;
    }
  }
  const std::string_view parameter = rest;
  rest = {};
  return parameter;
}

// Reads the name (without its group) and the parameters that decide how the
// value is decoded: "item1.TEL;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE".
void readHeader(VCardParser& parser) {
  std::string_view rest = parser.header;
  std::string_view name = trimAsciiBlanks(takeParameter(rest));
  // Exports that each begin with a byte-order mark are often joined end to
  // end, which puts a mark at the start of a BEGIN line mid-stream.
  if (name.starts_with(kByteOrderMark)) name.remove_prefix(kByteOrderMark.size());
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  parser.property = propertyNamed(name);
  parser.quotedPrintable = false;
  parser.charset.clear();
  while (!rest.empty()) {
    const std::string_view parameter = trimAsciiBlanks(takeParameter(rest));
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) {
      // vCard 2.1 may give a parameter's value alone.
      if (equalsIgnoringAsciiCase(parameter, "QUOTED-PRINTABLE")) parser.quotedPrintable = true;
      continue;
    }
    const std::string_view key = trimAsciiBlanks(parameter.substr(0, equals));
    const std::string_view value = unquote(trimAsciiBlanks(parameter.substr(equals + 1)));
    if (equalsIgnoringAsciiCase(key, "ENCODING")) {
      parser.quotedPrintable = equalsIgnoringAsciiCase(value, "QUOTED-PRINTABLE");
    } else if (equalsIgnoringAsciiCase(key, "CHARSET")) {
      parser.charset.assign(value);
    }
  }
}

// Which properties are worth keeping the value of, given where we are.
bool wanted(const VCardParser& parser, Property property) {
  if (!parser.inCard) return property == Property::begin;
  if (parser.agentDepth > 0) {
    return property == Property::begin || property == Property::end || property == Property::agent;
  }
  return property != Property::other;
}

void openCard(VCardParser& parser) {
  parser.inCard = true;
  parser.version21 = false;
  parser.agentDepth = 0;
  parser.hasContent = false;
  parser.hasFullName = false;
  parser.hasName = false;
  parser.hasOrganization = false;
}

// The only place a card is left: openCard finds it empty.
void clearCard(VCardParser& parser) {
  parser.fullName.clear();
  for (std::string* component : {&parser.name.family, &parser.name.given, &parser.name.additional,
                                 &parser.name.prefix, &parser.name.suffix}) {
    component->clear();
  }
  parser.organization.clear();
  clearTexts(parser.phones);
  clearTexts(parser.emails);
  parser.inCard = false;
  // The version is the card's: between cards, and in the next file, lines
  // fold by the rules of 3.0 and 4.0 again.
  parser.version21 = false;
  parser.agentDepth = 0;
}

// A card without any of the properties we read can never be found or
// shown, so it is not handed out; this also bounds what a file of empty
// cards costs.
void closeCard(VCardParser& parser, const VCardSink& sink) {
  if (parser.hasContent) {
    const VCardFields card{
        formatFullName(parser.fullName, parser.name, parser.joinedName),
        parser.organization,
        viewTexts(parser.phones),
        viewTexts(parser.emails),
    };
    sink(card);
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

void storeText(VCardParser& parser, Property property) {
  parser.hasContent = true;
  const std::string_view text =
      decodeVCardValue(parser.value, {parser.quotedPrintable, parser.charset}, parser.scratch);
  switch (property) {
    case Property::fullName:
      // The first FN that holds a name; a blank one only until then.
      if (!parser.hasFullName) {
        unescapeVCardText(text, parser.fullName);
        parser.hasFullName = velloway::text::holdsMoreThanWhiteSpace(parser.fullName);
      }
      break;
    case Property::name:
      if (!parser.hasName) {
        parser.hasName = true;
        NameComponents& name = parser.name;
        std::string_view rest = text;
        // vCard order: family; given; additional; prefix; suffix.
        for (std::string* component :
             {&name.family, &name.given, &name.additional, &name.prefix, &name.suffix}) {
          unescapeVCardText(takeVCardComponent(rest), *component);
        }
      }
      break;
    case Property::organization:
      if (!parser.hasOrganization) {
        parser.hasOrganization = true;
        std::string_view rest = text;
        unescapeVCardText(takeVCardComponent(rest), parser.organization);
      }
      break;
    case Property::phone:
      unescapeVCardText(text, parser.unescaped);
      addText(parser.phones, parser.unescaped);
      break;
    case Property::email:
      unescapeVCardText(text, parser.unescaped);
      addText(parser.emails, parser.unescaped);
      break;
    default:
      break;
  }
}

// Acts on a complete property line.
void finishProperty(VCardParser& parser, const VCardSink& sink) {
  parser.lineOpen = false;
  if (!parser.hasValue) return;  // a line without ':' carries nothing
  bool emptyAgent = false;
  switch (parser.property) {
    case Property::begin:
      if (equalsIgnoringAsciiCase(trimAsciiBlanks(parser.value), "VCARD")) beginCard(parser, sink);
      break;
    case Property::end:
      if (equalsIgnoringAsciiCase(trimAsciiBlanks(parser.value), "VCARD")) endCard(parser, sink);
      break;
    case Property::version:
      parser.version21 = trimAsciiBlanks(parser.value) == "2.1";
      break;
    case Property::agent:
      emptyAgent = trimAsciiBlanks(parser.value).empty();
      break;
    case Property::other:
      break;
    default:
      storeText(parser, parser.property);
      break;
  }
  parser.previousWasEmptyAgent = emptyAgent;
}

void appendHeader(VCardParser& parser, const char* begin, const char* end) {
  const auto length = static_cast<size_t>(end - begin);
  if (parser.headerTooLong || parser.header.size() + length > kMaxHeaderBytes) {
    parser.headerTooLong = true;
    return;
  }
  parser.header.append(begin, length);
}

void appendValue(VCardParser& parser, const char* begin, size_t length) {
  const size_t room = kMaxVCardValueBytes - parser.value.size();
  parser.value.append(begin, length < room ? length : room);
}

// A physical line ended with `lineEnd` (CR or LF).
void endPhysicalLine(VCardParser& parser, char lineEnd) {
  const bool inValue = parser.phase == Phase::value || parser.phase == Phase::skippedValue;
  if (inValue && parser.quotedPrintable && parser.lastValueByte == '=') {
    // A quoted-printable soft line break: the value goes on on the next line.
    parser.softBreak = true;
    if (parser.phase == Phase::value && parser.value.size() < kMaxVCardValueBytes &&
        !parser.value.empty()) {
      parser.value.pop_back();
    }
  }
  parser.interruptedPhase = parser.phase;
  parser.phase = Phase::lineStart;
  parser.afterCR = lineEnd == '\r';
}

// Where the next CR and LF of a chunk are, found with memchr and kept until
// passed: lines are short, and a byte-by-byte scan of every value costs
// more than the search.
struct LineEnds {
  const char* end;
  const char* nextCR = nullptr;
  const char* nextLF = nullptr;
};

const char* findNext(const char* at, const char* end, char c) {
  const void* found = std::memchr(at, c, static_cast<size_t>(end - at));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

const char* findLineEnd(LineEnds& ends, const char* at) {
  if (ends.nextCR < at) ends.nextCR = findNext(at, ends.end, '\r');
  if (ends.nextLF < at) ends.nextLF = findNext(at, ends.end, '\n');
  return std::min(ends.nextCR, ends.nextLF);
}

const char* readLineStart(VCardParser& parser, const char* at, const VCardSink& sink) {
  const char c = *at;
  parser.lastValueByte = 0;
  if (parser.softBreak) {
    parser.softBreak = false;
    parser.phase = parser.interruptedPhase;
    return at;  // this byte already belongs to the value
  }
  if (parser.lineOpen && (c == ' ' || c == '\t')) {
    // A folded line. vCard 2.1 folds only at white space and keeps it.
    parser.phase = parser.interruptedPhase;
    if (parser.version21 && parser.phase == Phase::value) appendValue(parser, at, 1);
    return at + 1;
  }
  if (parser.lineOpen) finishProperty(parser, sink);
  if (c == '\r' || c == '\n') {
    parser.afterCR = c == '\r';  // an empty line
    return at + 1;
  }
  parser.lineOpen = true;
  parser.phase = Phase::header;
  parser.header.clear();
  parser.headerQuoted = false;
  parser.headerTooLong = false;
  parser.hasValue = false;
  parser.property = Property::other;
  parser.quotedPrintable = false;
  parser.charset.clear();
  return at;
}

const char* readHeaderBytes(VCardParser& parser, const char* at, const char* end) {
  const char* const begin = at;
  for (; at < end; ++at) {
    const char c = *at;
    if (c == '\n' || c == '\r') {
      appendHeader(parser, begin, at);
      endPhysicalLine(parser, c);
      return at + 1;
    }
    if (c == '"') {
      parser.headerQuoted = !parser.headerQuoted;
    } else if (c == ':' && !parser.headerQuoted) {
      appendHeader(parser, begin, at);
      parser.hasValue = true;
      parser.value.clear();
      if (!parser.headerTooLong) readHeader(parser);
      const bool keep = !parser.headerTooLong && wanted(parser, parser.property);
      if (!keep) parser.property = Property::other;
      parser.phase = keep ? Phase::value : Phase::skippedValue;
      return at + 1;
    }
  }
  appendHeader(parser, begin, at);
  return at;
}

const char* readValueBytes(VCardParser& parser, const char* at, LineEnds& ends) {
  const char* const end = ends.end;
  const char* const lineEnd = findLineEnd(ends, at);
  if (lineEnd > at) {
    if (parser.phase == Phase::value) appendValue(parser, at, static_cast<size_t>(lineEnd - at));
    parser.lastValueByte = static_cast<unsigned char>(lineEnd[-1]);
  }
  if (lineEnd == end) return end;
  endPhysicalLine(parser, *lineEnd);
  return lineEnd + 1;
}

void feedBytes(VCardParser& parser, std::string_view bytes, const VCardSink& sink) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  LineEnds ends{end};
  while (at < end) {
    if (parser.afterCR) {
      parser.afterCR = false;
      if (*at == '\n') {
        ++at;
        continue;
      }
    }
    switch (parser.phase) {
      case Phase::lineStart:
        at = readLineStart(parser, at, sink);
        break;
      case Phase::header:
        at = readHeaderBytes(parser, at, end);
        break;
      case Phase::value:
      case Phase::skippedValue:
        at = readValueBytes(parser, at, ends);
        break;
    }
  }
}

}  // namespace

VCardParserPointer newVCardParser() { return VCardParserPointer(new VCardParser); }

void startVCardStream(VCardParser& parser) {
  parser.phase = Phase::lineStart;
  parser.interruptedPhase = Phase::lineStart;
  parser.lineOpen = false;
  parser.afterCR = false;
  parser.softBreak = false;
  parser.hasValue = false;
  parser.lastValueByte = 0;
  clearCard(parser);  // a stream left without its finish loses its last card
  parser.previousWasEmptyAgent = false;
}

void feedVCardStream(VCardParser& parser, std::string_view chunk, const VCardSink& sink) {
  feedBytes(parser, chunk, sink);
}

void finishVCardStream(VCardParser& parser, const VCardSink& sink) {
  if (parser.lineOpen) finishProperty(parser, sink);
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
  copy.emailAddresses.assign(card.emailAddresses.begin(), card.emailAddresses.end());
  return copy;
}

std::vector<VCard> parseVCards(std::string_view text) {
  const VCardParserPointer parser = newVCardParser();
  std::vector<VCard> cards;
  const VCardSink keep = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  feedVCardStream(*parser, text, keep);
  finishVCardStream(*parser, keep);
  return cards;
}

}  // namespace peerdex::contacts_store
