#pragma once

// Reading vCards (versions 2.1, 3.0 and 4.0) from text into contacts. The
// text arrives in chunks of any size, so a file of any length is read with a
// bounded buffer; only FN, N, ORG, TEL and EMAIL are kept.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "peerdex/contacts_store/linux/vcard_name.h"
#include "peerdex/contacts_store/linux/vcard_value.h"

namespace peerdex::contacts_store {

// One card: the contact it describes and its e-mail addresses, which the
// contact does not carry but the e-mail query needs.
struct VCard {
  Contact contact;
  std::vector<std::string> emailAddresses;  // as stored, unescaped, in card order
};

// A value longer than this is cut: no name, number or address is that long,
// and it bounds what a hostile file can make us keep per property.
inline constexpr size_t kMaxVCardValueBytes = size_t{64} * 1024;

// The state of reading one stream of text. Its members belong to the
// functions below; one parser serves any number of streams in turn and keeps
// its buffers between them.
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
  VCard card;
};

// Makes `parser` ready for a new stream.
void startVCardStream(VCardParser& parser);

// Reads the next `chunk` of the stream, appending each card it completes to
// `cards`.
void feedVCardStream(VCardParser& parser, std::string_view chunk, std::vector<VCard>& cards);

// Ends the stream, appending to `cards` a card cut off by its end.
void finishVCardStream(VCardParser& parser, std::vector<VCard>& cards);

// The cards of the whole `text`, in text order.
std::vector<VCard> parseVCards(std::string_view text);

}  // namespace peerdex::contacts_store
