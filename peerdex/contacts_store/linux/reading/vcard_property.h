#pragma once

// The second stage of the vCard parser: what one property line says. Its
// header names the property and how the value is written; the value,
// decoded, becomes one of the texts of the card being read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/linux/reading/vcard_lines.h"
#include "peerdex/contacts_store/linux/reading/vcard_name.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "peerdex/contacts_store/linux/reading/vcard_property_name.h"
#include "peerdex/contacts_store/linux/reading/vcard_value.h"
#include "peerdex/contacts_store/linux/reading/whole_line.h"

namespace peerdex::contacts_store {

// What a header says about its line.
struct VCardHeader {
  VCardProperty property = VCardProperty::other;
  // ENCODING=QUOTED-PRINTABLE, BASE64 or b, or 2.1's bare QUOTED-PRINTABLE
  // or BASE64.
  TransferEncoding transfer = TransferEncoding::none;
  std::string charset;  // CHARSET=…, empty when none
};

// Sets `out` from the header text `header` ("item1.TEL;CHARSET=ISO-8859-1;
// ENCODING=QUOTED-PRINTABLE"): the property named, without its group, and
// the parameters that decide how the value is decoded.
void readVCardHeader(std::string_view header, VCardHeader& out);

// The property that `name`, a header's first parameter ("item1.TEL"),
// names: blanks around it and its group aside.
VCardProperty propertyOfName(std::string_view name);

// Sets the encoding of `out` from `parameters`, the header after the
// name's ';' ("CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE").
void readVCardParameters(std::string_view parameters, VCardHeader& out);

// An FN, N or ORG value kept as read until its card is known to be wanted.
// A value read in one go lies in the chunk being read, and is viewed there
// while the chunk lasts (`inChunk`); any other, and one whose chunk is
// used up before its card ends, is copied into the card's `ownedNames`,
// its charset first.
struct PendingName {
  VCardProperty property = VCardProperty::other;
  TransferEncoding transfer = TransferEncoding::none;
  bool cut = false;
  bool inChunk = false;
  const char* chunkValue = nullptr;  // when inChunk
  size_t ownedAt = 0;                // otherwise
  size_t charsetLength = 0;          // the charset is always owned
  size_t valueLength = 0;
};

// The texts of the card being read, and the buffers that decoding reuses.
// FN, N and ORG are kept as read until the card is handed on, and decoded
// only then: a card its receiver does not want costs no decoding of them,
// nor, read in one go, a copy. Past a few of them a card's names are
// decoded as they come, so that what is kept stays bounded.
struct VCardTexts {
  bool hasContent = false;  // a property we read was seen
  bool wanted = false;      // a TEL or EMAIL value the receiver wants was kept
  std::vector<PendingName> pendingNames;
  size_t namesInChunk = 0;  // of pendingNames
  std::string ownedNames;
  std::string phones;  // packed
  std::string emails;  // packed

  // The first FN, N and ORG that hold more than white space, once decoded.
  bool hasFullName = false;
  bool hasName = false;
  bool hasOrganization = false;
  std::string fullName;
  NameComponents name;
  std::string organization;

  ValueScratch scratch;
  std::string unescaped;
  std::string joinedName;
};

// Where a value being stored lies.
enum class ValueLies : unsigned char {
  inChunk,       // in the chunk being read: it lasts until the parser returns
  inLineBuffer,  // in a buffer of readVCardLines, which the next line reuses
};

// How the value of a line whose header said `header`, in a stream of
// `streamBytes`, is decoded. Text decoded from UTF-16 is Unicode already,
// whatever charset its line names; the bytes that a transfer encoding
// stands for are still in theirs. The charset is a view into `header`.
inline ValueEncoding encodingOf(const VCardHeader& header, VCardStreamBytes streamBytes) {
  const bool charsetApplies =
      streamBytes == VCardStreamBytes::asWritten || header.transfer != TransferEncoding::none;
  return {header.transfer, charsetApplies ? std::string_view(header.charset) : std::string_view()};
}

// Reads `value`, the value of a line of `property` written in `encoding`,
// lying where `lies` says, into `card`: FN, N and ORG as read; every TEL
// that holds a decimal digit and every EMAIL, decoded, if `sink` wants it
// (or wants every card). Other properties change nothing.
void storeVCardText(VCardTexts& card, VCardProperty property, const ValueEncoding& encoding,
                    std::string_view value, ValueLies lies, const VCardSink& sink);

// Copies the names of `card` that are viewed in the chunk being read into
// the card: that chunk is used up, and the card goes on in the next.
void keepNamesPastChunk(VCardTexts& card);

// The texts of `card` as the parser hands them out, its FN, N and ORG
// decoded now: the first of each that holds more than white space (a blank
// one until then). The views point into `card` and hold until it changes.
VCardFields viewVCardTexts(VCardTexts& card);

// Empties `card` for the next card, keeping its buffers.
void clearVCardTexts(VCardTexts& card);

}  // namespace peerdex::contacts_store
