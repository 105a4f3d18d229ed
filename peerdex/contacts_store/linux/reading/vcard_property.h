#pragma once

// The second stage of the vCard parser: what one property line says. Its
// header names the property and how the value is written; the value,
// decoded, becomes one of the texts of the card being read.

#include <cstdint>
#include <string>
#include <string_view>

#include "peerdex/contacts_store/linux/reading/vcard_lines.h"
#include "peerdex/contacts_store/linux/reading/vcard_name.h"
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"
#include "peerdex/contacts_store/linux/reading/vcard_value.h"
#include "peerdex/contacts_store/linux/reading/whole_line.h"

namespace peerdex::contacts_store {

// The properties the parser acts on; every other is `other`.
enum class VCardProperty : unsigned char {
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

// The property named `name` exactly ("TEL", in any letter case).
VCardProperty propertyNamed(std::string_view name);

// The property of the name packed as `name` (packedName of whole_line.h).
// Every line of every card is told here.
inline VCardProperty propertyOfPackedName(uint64_t name) {
  switch (name) {
    case packedName("N"):
      return VCardProperty::name;
    case packedName("FN"):
      return VCardProperty::fullName;
    case packedName("TEL"):
      return VCardProperty::phone;
    case packedName("END"):
      return VCardProperty::end;
    case packedName("ORG"):
      return VCardProperty::organization;
    case packedName("BEGIN"):
      return VCardProperty::begin;
    case packedName("EMAIL"):
      return VCardProperty::email;
    case packedName("AGENT"):
      return VCardProperty::agent;
    case packedName("VERSION"):
      return VCardProperty::version;
    default:
      return VCardProperty::other;
  }
}

// Whether lines of `property` give the card a text: FN, N, ORG, TEL and
// EMAIL, whose values are decoded.
bool isCardText(VCardProperty property);

// Whether `parameters`, the header after the name's ';', may hold one that
// readVCardParameters reads: false only when none begins, after blanks,
// with the first letter of QUOTED-PRINTABLE, BASE64, ENCODING or CHARSET
// (TYPE=CELL and the like), which leaves the value plain.
bool mayNameEncoding(std::string_view parameters);

// Sets the encoding of `out` from `parameters`, the header after the
// name's ';' ("CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE").
void readVCardParameters(std::string_view parameters, VCardHeader& out);

// The texts of the card being read, and the buffers that decoding reuses.
// FN, N and ORG are kept as read until the card is handed on, and decoded
// only then: a card its receiver does not want costs no decoding of them.
struct VCardTexts {
  bool hasContent = false;  // a property we read was seen
  bool wanted = false;      // a TEL or EMAIL value the receiver wants was kept
  std::string pending;      // FN, N and ORG lines as read: each its property, encoding and value
  std::string phones;       // packed
  std::string emails;       // packed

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
// into `card`: FN, N and ORG as read; every TEL that holds a decimal digit
// and every EMAIL, decoded, if `sink` wants it (or wants every card). Other
// properties change nothing.
void storeVCardText(VCardTexts& card, VCardProperty property, const ValueEncoding& encoding,
                    std::string_view value, const VCardSink& sink);

// The texts of `card` as the parser hands them out, its FN, N and ORG
// decoded now: the first of each that holds more than white space (a blank
// one until then). The views point into `card` and hold until it changes.
VCardFields viewVCardTexts(VCardTexts& card);

// Empties `card` for the next card, keeping its buffers.
void clearVCardTexts(VCardTexts& card);

}  // namespace peerdex::contacts_store
