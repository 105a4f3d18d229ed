#include "peerdex/contacts_store/linux/reading/vcard_property.h"

#include <cstdint>

#include "text/ascii.h"
#include "text/decimal_digits.h"
#include "text/packed_texts.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

namespace {

using velloway::text::equalsIgnoringAsciiCase;
using velloway::text::trimAsciiBlanks;

std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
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

// Decodes `value`, of an FN, N or ORG line, into `card`: the first of each
// that holds more than white space, a blank one until then.
void decodeNameText(VCardTexts& card, VCardProperty property, const ValueEncoding& encoding,
                    std::string_view value) {
  switch (property) {
    case VCardProperty::fullName:
      if (!card.hasFullName) {
        unescapeVCardText(decodeVCardValue(value, encoding, card.scratch), card.fullName);
        card.hasFullName = velloway::text::holdsMoreThanWhiteSpace(card.fullName);
      }
      break;
    case VCardProperty::name:
      if (!card.hasName) {
        NameComponents& name = card.name;
        std::string_view rest = decodeVCardValue(value, encoding, card.scratch);
        // vCard order: family; given; additional; prefix; suffix.
        for (std::string* component :
             {&name.family, &name.given, &name.additional, &name.prefix, &name.suffix}) {
          unescapeVCardText(takeVCardComponent(rest), *component);
          card.hasName = card.hasName || velloway::text::holdsMoreThanWhiteSpace(*component);
        }
      }
      break;
    default:  // organisation: its first component
      if (!card.hasOrganization) {
        std::string_view rest = decodeVCardValue(value, encoding, card.scratch);
        unescapeVCardText(takeVCardComponent(rest), card.organization);
        card.hasOrganization = velloway::text::holdsMoreThanWhiteSpace(card.organization);
      }
      break;
  }
}

// The text a TEL or EMAIL value gives: decoded, then unescaped. Most are
// plain, and their text is then a view of the value itself.
std::string_view valueText(VCardTexts& card, const ValueEncoding& encoding,
                           std::string_view value) {
  if (encoding.transfer == TransferEncoding::none && encoding.charset.empty() &&
      isAsciiWithoutEscapes(value)) {
    return value;
  }
  const std::string_view decoded = decodeVCardValue(value, encoding, card.scratch);
  if (decoded.find('\\') == std::string_view::npos) return decoded;
  unescapeVCardText(decoded, card.unescaped);
  return card.unescaped;
}

}  // namespace

VCardProperty propertyOfName(std::string_view name) {
  name = trimAsciiBlanks(name);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  return propertyNamed(name);
}

namespace {

TransferEncoding transferNamed(std::string_view name) {
  if (equalsIgnoringAsciiCase(name, "QUOTED-PRINTABLE")) return TransferEncoding::quotedPrintable;
  if (equalsIgnoringAsciiCase(name, "BASE64") || equalsIgnoringAsciiCase(name, "B")) {
    return TransferEncoding::base64;
  }
  return TransferEncoding::none;
}

}  // namespace

void readVCardParameters(std::string_view parameters, VCardHeader& out) {
  out.transfer = TransferEncoding::none;
  out.charset.clear();
  while (!parameters.empty()) {
    const std::string_view parameter = trimAsciiBlanks(takeParameter(parameters));
    // Only QUOTED-PRINTABLE, BASE64, ENCODING= and CHARSET= matter:
    // TYPE=CELL and the like are passed by their first letter.
    const char first = parameter.empty() ? '\0' : velloway::text::asciiUpper(parameter.front());
    if (first != 'Q' && first != 'B' && first != 'E' && first != 'C') continue;
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) {
      // vCard 2.1 may give a parameter's value alone; "B" alone is none.
      if (parameter.size() > 1 && transferNamed(parameter) != TransferEncoding::none) {
        out.transfer = transferNamed(parameter);
      }
      continue;
    }
    const std::string_view key = trimAsciiBlanks(parameter.substr(0, equals));
    const std::string_view value = unquote(trimAsciiBlanks(parameter.substr(equals + 1)));
    if (equalsIgnoringAsciiCase(key, "ENCODING")) {
      out.transfer = transferNamed(value);
    } else if (equalsIgnoringAsciiCase(key, "CHARSET")) {
      out.charset.assign(value);
    }
  }
}

void readVCardHeader(std::string_view header, VCardHeader& out) {
  std::string_view rest = header;
  out.property = propertyOfName(takeParameter(rest));
  readVCardParameters(rest, out);
}

namespace {

// Decodes the names `card` keeps, in card order, and keeps none: what the
// first of each that holds more than white space is does not depend on
// when the earlier ones are decoded.
void decodePendingNames(VCardTexts& card) {
  for (const PendingName& name : card.pendingNames) {
    const char* const owned = card.ownedNames.data() + name.ownedAt;
    const std::string_view charset(owned, name.charsetLength);
    const std::string_view value(name.inChunk ? name.chunkValue : owned + name.charsetLength,
                                 name.valueLength);
    decodeNameText(card, name.property, {name.transfer, charset, name.cut}, value);
  }
  card.pendingNames.clear();
  card.namesInChunk = 0;
  card.ownedNames.clear();
}

// How many names a card keeps undecoded: a card has one or two of each, and
// a hostile one that repeats them costs their decoding, not a list of them.
constexpr size_t kMostPendingNames = 16;

// Keeps `value`, of an FN, N or ORG line, in `card` until the card is
// known to be wanted.
void keepName(VCardTexts& card, VCardProperty property, const ValueEncoding& encoding,
              std::string_view value, ValueLies lies) {
  if (card.pendingNames.size() == kMostPendingNames) decodePendingNames(card);
  PendingName& name = card.pendingNames.emplace_back();
  name.property = property;
  name.transfer = encoding.transfer;
  name.cut = encoding.cut;
  name.valueLength = value.size();
  if (lies == ValueLies::inChunk && encoding.charset.empty()) {
    name.inChunk = true;
    name.chunkValue = value.data();
    ++card.namesInChunk;
    return;
  }
  name.ownedAt = card.ownedNames.size();
  name.charsetLength = encoding.charset.size();
  card.ownedNames += encoding.charset;
  card.ownedNames += value;
}

}  // namespace

void storeVCardText(VCardTexts& card, VCardProperty property, const ValueEncoding& encoding,
                    std::string_view value, ValueLies lies, const VCardSink& sink) {
  if (!isCardText(property)) return;
  card.hasContent = true;
  if (isNameText(property)) {
    // An empty value is blank, and gives way to any later one: nothing to keep.
    if (!value.empty()) keepName(card, property, encoding, value, lies);
    return;
  }
  const VCardValueKind kind =
      property == VCardProperty::phone ? VCardValueKind::phoneNumber : VCardValueKind::emailAddress;
  if (sink.wants && !(kind == VCardValueKind::phoneNumber ? sink.wantedKinds.phoneNumbers
                                                          : sink.wantedKinds.emailAddresses)) {
    return;
  }
  const std::string_view text = valueText(card, encoding, value);
  // Most values are not wanted: that is asked first.
  if (sink.wants && !sink.wants(kind, text)) return;
  // A value without a digit (empty, "n/a") can never match a number: it is
  // no number, and costs nothing however many there are.
  if (kind == VCardValueKind::phoneNumber && !velloway::text::holdsDecimalDigit(text)) return;
  card.wanted = true;
  velloway::text::appendPackedText(kind == VCardValueKind::phoneNumber ? card.phones : card.emails,
                                   text);
}

void keepNamesPastChunk(VCardTexts& card) {
  if (card.namesInChunk == 0) return;
  for (PendingName& name : card.pendingNames) {
    if (!name.inChunk) continue;
    name.inChunk = false;
    name.ownedAt = card.ownedNames.size();
    card.ownedNames.append(name.chunkValue, name.valueLength);
  }
  card.namesInChunk = 0;
}

VCardFields viewVCardTexts(VCardTexts& card) {
  decodePendingNames(card);
  return {
      formatFullName(card.fullName, card.name, card.joinedName),
      card.organization,
      {card.phones},
      {card.emails},
  };
}

void clearVCardTexts(VCardTexts& card) {
  // Nothing is kept before a property we read is seen: a stream's start
  // and its finish clear an empty card.
  if (!card.hasContent) return;
  card.hasContent = false;
  card.wanted = false;
  card.pendingNames.clear();
  card.namesInChunk = 0;
  card.ownedNames.clear();
  card.phones.clear();
  card.emails.clear();
  card.hasFullName = false;
  card.hasName = false;
  card.hasOrganization = false;
  card.fullName.clear();
  for (std::string* component : {&card.name.family, &card.name.given, &card.name.additional,
                                 &card.name.prefix, &card.name.suffix}) {
    component->clear();
  }
  card.organization.clear();
}

}  // namespace peerdex::contacts_store
