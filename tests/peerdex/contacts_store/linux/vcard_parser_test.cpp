/*
 * Checks that the vCard parser turns text into the right contacts however that text reaches it.
 * The same text goes in through parseVCards in one go, in small chunks, line by line, or after an
 * unrelated stream, and a VCardSink callback collects the finished cards. describe() then flattens
 * a card to a line such as "NAME=Bo | TEL=1", so most expectations are plain lists of strings. A
 * parser that reads several streams gets startVCardStream before each, then feedVCardStream for
 * the text and finishVCardStream with the same sink. Later tests cover what a sink can refuse and
 * the size limits on headers and values.
 */
#include "peerdex/contacts_store/linux/reading/vcard_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace peerdex::contacts_store {
namespace {

using namespace std::string_literals;

// One line per card naming the fields that are set.
std::string describe(const VCard& card) {
  // The order is fixed as name, organization, numbers, e-mail addresses, whatever order the card's
  // text had them in; only numbers among themselves and addresses among themselves show their
  // order.
  std::string out;
  // An empty value adds nothing, not even its key, so a card holding an empty number and a card
  // holding no number give the same line.
  auto field = [&out](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    if (!out.empty()) out += " | ";
    out += key;
    out += '=';
    out += value;
  };
  const Contact& contact = card.contact;
  if (contact.formattedFullName) field("NAME", *contact.formattedFullName);
  field("ORG", contact.organizationName);
  for (const PhoneNumber& number : contact.phoneNumbers) field("TEL", number.stringValue);
  for (const std::string& address : card.emailAddresses) field("EMAIL", address);
  return out;
}

// One entry per card, in the order given, so comparing two lists also catches a card that is
// missing, extra or out of place.
std::vector<std::string> describe(const std::vector<VCard>& cards) {
  std::vector<std::string> lines;
  for (const VCard& card : cards) lines.push_back(describe(card));
  return lines;
}

// The same text fed `chunkBytes` at a time, each chunk in a buffer of its
// own, to catch state lost or kept wrongly between chunks.
std::vector<VCard> parseInChunksOf(std::string_view text, size_t chunkBytes) {
  const VCardParserPointer parser = newVCardParser();
  std::vector<VCard> cards;
  // The card is copied inside the callback, so the result does not depend on how long the
  // VCardFields stays valid.
  const VCardSink keep = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  for (size_t at = 0; at < text.size(); at += chunkBytes) {
    // This buffer is destroyed at the end of the pass, so a parser that kept a view into it
    // instead of copying would read freed memory on the next chunk.
    const std::string chunk(text.substr(at, chunkBytes));
    // Only the last chunk announces the end: for 10 bytes in chunks of 3, the one at 6 reaches 9
    // and says no, the one at 9 reaches 12 and says yes. An empty text is never fed at all; only
    // the finish call below runs.
    feedVCardStream(*parser, chunk, keep,
                    at + chunkBytes >= text.size() ? EndsStream::yes : EndsStream::no);
  }
  // Called even though the last chunk announced the end. It takes the same sink, so a card still
  // open at the end of the text lands in the same list whichever of the two calls delivers it.
  finishVCardStream(*parser, keep);
  return cards;
}

// Cuts between all neighbouring bytes, so also inside a CRLF, a =XX escape and a multi-byte
// character.
std::vector<VCard> parseByteByByte(std::string_view text) { return parseInChunksOf(text, 1); }

// The same text with every line read line by line, none in one go: what
// the one-go path must agree with.
std::vector<VCard> parseLineByLine(std::string_view text) {
  const VCardParserPointer parser = newVCardParser();
  // Set before the first byte is fed, so that no line of the text is read in one go.
  setVCardWholeLines(*parser, WholeLines::none);
  std::vector<VCard> cards;
  const VCardSink keep = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  feedVCardStream(*parser, text, keep, EndsStream::yes);
  finishVCardStream(*parser, keep);
  return cards;
}

// The same text read by a parser that has just read another stream, one
// that ends inside a vCard 2.1 card, to catch state kept from file to file.
std::vector<VCard> parseAfterAnotherStream(std::string_view text) {
  const VCardParserPointer parser = newVCardParser();
  const VCardSink drop = [](const VCardFields& /*card*/) {};
  startVCardStream(*parser);
  // Leaves three things pending at once: version 2.1, an empty AGENT waiting for its nested card,
  // and a half-read N line. Were the AGENT kept, the first card of the next text would be taken
  // for an agent's and skipped; were the version kept, a 3.0-style fold would keep its white
  // space.
  feedVCardStream(*parser, "BEGIN:VCARD\r\nVERSION:2.1\r\nAGENT:\r\nN:", drop);
  finishVCardStream(*parser, drop);
  std::vector<VCard> cards;
  const VCardSink keep = [&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); };
  startVCardStream(*parser);
  // Nothing here says that the chunk ends the stream, so unlike the other helpers this one leaves
  // finishVCardStream as the sole sign of the end.
  feedVCardStream(*parser, text, keep);
  finishVCardStream(*parser, keep);
  return cards;
}

std::string repeated(std::string_view text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// One row of the table: `what` labels a failure, `cards` holds the describe() lines expected in
// file order. `text` is a std::string rather than a char pointer because one row contains a NUL
// byte, which would otherwise end it early.
struct ParseCase {
  const char* what;
  std::string text;
  std::vector<std::string> cards;
};

// Runs each row through all the reading paths, since a rule that holds for whole text can break at
// a chunk border. As an example of what a row pins down, N:O\;Brien;Gus;Aloysius,Al;Dr.;Jr. must
// give "Dr. Gus Aloysius,Al O;Brien Jr.": split at the unescaped semicolons, then put together as
// components 4, 2, 3, 1, 5.
TEST(ParseVCards, ReadsEachCase) {
  // Literals are broken after escapes such as \xBF on purpose: a hex escape takes in all the hex
  // digits that follow, so the B and E of BEGIN would become part of it. Folding depends on the
  // version: "Lo", a fold and " ng" give "Long" in 3.0, while 2.1 keeps the blank, so "Eve" and "
  // Adams" give "Eve Adams".
  const std::vector<ParseCase> cases = {
      {"vCard 3.0 with CRLF",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nORG:Acme;Sales\r\n"
       "TEL;TYPE=CELL:+1 (555) 123-4567\r\nTEL:555.123.4567\r\nEMAIL:ann@example.com\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg\r\nEND:VCARD\r\n",
       {"NAME=Ann Lee | ORG=Acme | TEL=+1 (555) 123-4567 | TEL=555.123.4567 | "
        "EMAIL=ann@example.com"}},
      {"vCard 4.0 with LF; a tel: URI stays as written",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Bo\nTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+1-555-555-0100;ext="
       "12\n"
       "END:VCARD\n",
       {"NAME=Bo | TEL=tel:+1-555-555-0100;ext=12"}},
      {"lone CR line ends", "BEGIN:VCARD\rFN:Cy\rTEL:1\rEND:VCARD\r", {"NAME=Cy | TEL=1"}},
      {"folded value and header, by space and by tab",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dana Lo\r\n ng\r\nTEL;TY\r\n PE=cell:+44 20\r\n\t7946 "
       "0958\r\n"
       "END:VCARD\r\n",
       {"NAME=Dana Long | TEL=+44 207946 0958"}},
      {"a tab folds a line read whole, and one whose header was read line by line",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n\tMarie Lee\r\nTEL;X-Q=\"a\":555\r\n\t0100\r\n"
       "END:VCARD\r\n",
       {"NAME=AnnMarie Lee | TEL=5550100"}},
      {"vCard 2.1 folds keep their white space",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Eve\r\n Adams\r\nEND:VCARD\r\n",
       {"NAME=Eve Adams"}},
      {"groups and names in any case",
       "begin:vcard\r\nversion:3.0\r\nItem1.Tel:+1 555 "
       "0101\r\nitem2.EMAIL;type=INTERNET:eve@example.org\r\n"
       "item2.X-ABLabel:work\r\nfn:Eve\r\nEnd:VCard\r\n",
       {"NAME=Eve | TEL=+1 555 0101 | EMAIL=eve@example.org"}},
      {"quoted parameter values holding ':' and ';'",
       "BEGIN:VCARD\r\nFN;X-NOTE=\"a:b;c\":Fay\r\nTEL;TYPE=\"work;main:x\":555 "
       "0102\r\nEND:VCARD\r\n",
       {"NAME=Fay | TEL=555 0102"}},
      {"escapes, components and the order of N",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:O'Brien\\, "
       "Gus\\nII\r\nN:O\\;Brien;Gus;Aloysius,Al;Dr.;Jr.\r\n"
       "ORG:Acme\\, Inc.;R\\;D\r\nEND:VCARD\r\n",
       {"NAME=O'Brien, Gus\nII | ORG=Acme, Inc."}},
      {"the name from N when no FN holds one, components in display order",
       "BEGIN:VCARD\r\nFN: \r\nN:O\\;Brien;Gus;Aloysius,Al;Dr.;Jr.\r\nN:No;Body\r\nEND:VCARD\r\n",
       {"NAME=Dr. Gus Aloysius,Al O;Brien Jr."}},
      {"the first FN that holds a name, untrimmed; the first N and ORG",
       "BEGIN:VCARD\r\nFN: \r\nFN:  Hal  \r\nFN:Other\r\nN:Ito;Ken;;;\r\nN:No;Body\r\nORG:First\r\n"
       "ORG:Second\r\nEND:VCARD\r\n",
       {"NAME=  Hal   | ORG=First"}},
      {"past the few names a card keeps undecoded, the first that holds one still wins",
       "BEGIN:VCARD\r\n" + repeated("FN: \r\nFN:\\n\r\n", 12) + "FN:Ann\r\nFN:Bo\r\n" +
           repeated("ORG: ;x\r\n", 20) + "ORG:Acme\r\nN:Lee;Ann\r\nEND:VCARD\r\n",
       {"NAME=Ann | ORG=Acme"}},
      {"a blank ORG or N gives way to a later one with a value, as a blank FN does",
       "BEGIN:VCARD\r\nN:;;;;\r\nN: ;\\n;;;\r\nN:Doe;Jane;;;\r\nN:Roe;Rich;;;\r\nORG:\r\n"
       "ORG: ;Sales\r\nORG:Acme\r\nORG:Other\r\nEND:VCARD\r\n",
       {"NAME=Jane Doe | ORG=Acme"}},
      {"vCard 2.1 quoted-printable with soft breaks, Latin-1 and UTF-8",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J="
       "\r\n"
       "=FCrgen\r\nFN;QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCrgen M=\r\n=C3=BCller\r\n"
       "TEL;CELL:+49 30 1234567\r\nEND:VCARD\r\n",
       {"NAME=J\xC3\xBCrgen M\xC3\xBCller | TEL=+49 30 1234567"}},
      {"vCard 2.1 Latin-1 quoted-printable in N, with a soft break",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J="
       "\r\n=FCrgen\r\nEND:VCARD\r\n",
       {"NAME=J\xC3\xBCrgen M\xC3\xBCller"}},
      {"vCard 2.1 base64, then the charset",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=BASE64:Wm/DqyBaZWxkYQ==\r\n"
       "N;CHARSET=ISO-8859-1;ENCODING=BASE64:TfxsbGVyO0r8cmdlbg==\r\nORG;BASE64:QWNtZTtTYWxlcw=="
       "\r\n"
       "TEL;ENCODING=BASE64:NzkwMDAwMDAwNA==\r\nEND:VCARD\r\n",
       {"NAME=Zo\xC3\xAB Zelda | ORG=Acme | TEL=7900000004"}},
      {"vCard 3.0 b, unpadded and folded; not base64 is taken as written",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN;ENCODING=B;CHARSET=ISO-8859-1:TfxsbGVyO0r8cmdlbg\r\n"
       "FN;ENCODING=b:Wm/DqyBa\r\n ZWxkYQ==\r\nTEL;ENCODING=b:NzkwMDAwMDAwNA==\r\n"
       "TEL;ENCODING=b:555-0100!\r\nEMAIL;ENCODING=b:QW5uQEV4YW1wbGUub3Jn\r\nEND:VCARD\r\n",
       {"NAME=Zo\xC3\xAB Zelda | TEL=7900000004 | TEL=555-0100! | EMAIL=Ann@Example.org"}},
      {"ISO-8859-16 by its own table",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-16;ENCODING=QUOTED-PRINTABLE:=AAtefan "
       "=DEar=E3\r\nORG;CHARSET=latin10:\xA4 \xA1\xB3\r\nEND:VCARD\r\n",
       {"NAME=\xC8\x98tefan \xC8\x9A"
        "ar\xC4\x83 | ORG=\xE2\x82\xAC \xC4\x84\xC5\x82"}},
      {"a soft break in a skipped value takes the next line with it",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ida\r\nNOTE;ENCODING=QUOTED-PRINTABLE:call=\r\n"
       "TEL:not a number\r\nTEL:555 0103\r\nEND:VCARD\r\n",
       {"NAME=Ida | TEL=555 0103"}},
      {"an unindented 2.1 base64 value ends at a blank line",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Tao\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/"
       "4AAQSkZJRgABAQ\r\n"
       "AAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U\r\n\r\nTEL:555 0106\r\nEND:VCARD\r\n",
       {"NAME=Tao | TEL=555 0106"}},
      {"the version is its card's: a folded BEGIN after a 2.1 card",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann\r\nEND:VCARD\r\nBEGIN:VC\r\n "
       "ARD\r\nFN:Bo\r\nEND:VCARD\r\n",
       {"NAME=Ann", "NAME=Bo"}},
      {"an empty or digitless TEL value is no number",
       "BEGIN:VCARD\r\nFN:Cy\r\nTEL:\r\nTEL: \r\nTEL:n/a\r\nTEL;TYPE=cell:x\r\nTEL:\xD9\xA5\r\n"
       "TEL:555 0108\r\nEND:VCARD\r\n",
       {"NAME=Cy | TEL=\xD9\xA5 | TEL=555 0108"}},
      {"cards in file order",
       "BEGIN:VCARD\r\nFN:One\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Two\r\nEND:VCARD\r\n",
       {"NAME=One", "NAME=Two"}},
      {"a card without END ends where the next begins",
       "BEGIN:VCARD\r\nFN:Jo\r\nBEGIN:VCARD\r\nFN:Kim\r\nEND:VCARD\r\n",
       {"NAME=Jo", "NAME=Kim"}},
      {"a card cut off by the end of the text",
       "BEGIN:VCARD\r\nFN:Lu\r\nTEL:555 0104",
       {"NAME=Lu | TEL=555 0104"}},
      {"the card of a 2.1 AGENT is not a contact",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Mo\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Agent\r\n"
       "TEL:555 0999\r\nEND:VCARD\r\nTEL:555 0105\r\nEND:VCARD\r\n",
       {"NAME=Mo | TEL=555 0105"}},
      {"a BEGIN after an AGENT with a value starts a new card",
       "BEGIN:VCARD\r\nFN:Ned\r\nAGENT:http://example.com/agent\r\nBEGIN:VCARD\r\nFN:Oz\r\n"
       "END:VCARD\r\n",
       {"NAME=Ned", "NAME=Oz"}},
      {"invalid UTF-8 repaired",
       "BEGIN:VCARD\r\nFN:P\xE9ter\r\nEND:VCARD\r\n",
       {"NAME=P\xEF\xBF\xBDter"}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "BEGIN:VCARD\r\nFN:Quinn\r\nEND:VCARD\r\n",
       {"NAME=Quinn"}},
      {"exports joined end to end, each beginning with a byte-order mark",
       "\xEF\xBB\xBF"
       "BEGIN:VCARD\r\nFN:Quinn\r\nEND:VCARD\r\n"
       "\xEF\xBB\xBF"
       "BEGIN:VCARD\nFN:Rae\nEND:VCARD\n"
       "\xEF\xBB\xBF\r\n"
       "\xEF\xBB\xBF"
       "begin:vcard\rFN:Sol\rEND:VCARD\r",
       {"NAME=Quinn", "NAME=Rae", "NAME=Sol"}},
      {"several marks at a line start, and a blank after them",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "BEGIN:VCARD\r\nFN:Quinn\r\nEND:VCARD\r\n\xEF\xBB\xBF \xEF\xBB\xBF"
       "BEGIN:VCARD\r\nFN:Rae\r\n\xEF\xBB\xBF Lee\r\nEND:VCARD\r\n",
       {"NAME=Quinn", "NAME=RaeLee"}},
      {"END and BEGIN of joined exports on one line, in any case, marks between them",
       "BEGIN:VCARD\r\nFN:Quinn\r\nTEL:1\r\nEND:VCARDBEGIN:VCARD\r\nFN:Rae\r\nTEL:2\r\n"
       "end:vcard\xEF\xBB\xBF\xEF\xBB\xBF"
       "Begin:VCard\nFN:Sol\nTEL:3\nEND:VCARD",
       {"NAME=Quinn | TEL=1", "NAME=Rae | TEL=2", "NAME=Sol | TEL=3"}},
      {"a joined END and BEGIN outside a card still begins one",
       "END:VCARDBEGIN:VCARD\r\nFN:Quinn\r\nEND:VCARD\r\n",
       {"NAME=Quinn"}},
      {"a joined END and BEGIN, folded",
       "BEGIN:VCARD\r\nFN:Quinn\r\nEND:VC\r\n ARDBEG\r\n IN:VCARD\r\nFN:Rae\r\nEND:VCARD\r\n",
       {"NAME=Quinn", "NAME=Rae"}},
      {"what only looks like a joined END and BEGIN",
       "BEGIN:VCARD\r\nFN:Quinn\r\nNOTE:END:VCARDBEGIN:VCARD\r\nX-END:VCARDBEGIN:VCARD\r\n"
       "END:VCARDBEGIN:VCARDS\r\nTEL:1\r\nEND:VCARD\r\n",
       {"NAME=Quinn | TEL=1"}},
      {"only a byte-order mark's first bytes",
       "\xEF\xBB"
       "BEGIN:VCARD\r\nFN:Quinn\r\nEND:VCARD\r\n",
       {}},
      {"garbage and properties outside a card",
       "\x00\x01\xFF garbage\r\nFN:Nobody\r\nTEL:555\r\nno colon\r\nEND:VCARD\r\n:\r\n;;;\r\n"s,
       {}},
      {"a card of none of the read properties is left out; an e-mail alone is enough",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:empty\r\nEND:VCARD\r\nBEGIN:VCARD\r\nEMAIL:rae@example."
       "net\r\n"
       "END:VCARD\r\n",
       {"EMAIL=rae@example.net"}},
  };
  // Nine parses per row: one whole, six chunked, one on a reused parser, one line by line. EXPECT
  // rather than ASSERT lets the other paths and rows run after a failure, which shows whether a
  // fault belongs to one path or to all.
  for (const ParseCase& c : cases) {
    EXPECT_EQ(describe(parseVCards(c.text)), c.cards) << c.what;
    // One byte at a time leaves no sequence whole, while 13 bytes can hold "END:VCARD" with its
    // CRLF, 11 bytes, so both split and complete lines occur.
    for (const size_t chunkBytes : {1, 2, 3, 5, 8, 13}) {
      EXPECT_EQ(describe(parseInChunksOf(c.text, chunkBytes)), c.cards)
          << c.what << ", fed " << chunkBytes << " bytes at a time";
    }
    EXPECT_EQ(describe(parseAfterAnotherStream(c.text)), c.cards) << c.what << ", after a stream";
    EXPECT_EQ(describe(parseLineByLine(c.text)), c.cards) << c.what << ", line by line";
  }
}

// Line ends are looked for sixteen bytes at a time: each kind of end at
// every place in the first block of a line and in the next two, after bytes
// a bit or a step away from CR and LF.
TEST(ParseVCards, FindsEachLineEndWhereverItFalls) {
  // 0C and 0E lie one step from CR (0D), and 1D is CR with one more bit set; 0B and 09 lie one
  // step from LF (0A), and 1A is LF with that same bit. A search that compares too loosely would
  // end the line at one of them.
  const std::string neighbours = "\x0C\x0E\x1D\x0B\x09\x1A";
  std::string text = "BEGIN:VCARD\r\nFN:Ann\r\n";
  std::string expected = "NAME=Ann";
  // With "TEL:" in front, the line end falls 6 to 52 bytes after the start of the line. Length 4,
  // for example, gives "55", a tab and "5", ended by LF, because 4 % 6 picks the tab and 4 % 3
  // picks "\n".
  for (size_t length = 2; length <= 48; ++length) {
    std::string value(length, '5');
    // The odd byte sits in the middle with digits on both sides, so a line wrongly ended there
    // gives a shortened number, and the byte itself must come back unchanged in the value.
    value[length / 2] = neighbours[length % neighbours.size()];
    text += "TEL:" + value + std::vector<std::string>{"\r", "\n", "\r\n"}[length % 3];
    expected += " | TEL=" + value;
  }
  text += "END:VCARD\r\n";
  EXPECT_EQ(describe(parseVCards(text)), std::vector<std::string>{expected});
  // Chunks of 7 are shorter than a sixteen-byte block, so no chunk alone can fill one.
  EXPECT_EQ(describe(parseInChunksOf(text, 7)), std::vector<std::string>{expected});
}

// A line's header is read from its first sixteen bytes when it lies there:
// a group, a name and parameters ending at every place in those bytes and
// past them, in any letter case, and a ':' in the last byte of the text,
// read as line-by-line reading reads them.
TEST(ParseVCards, ReadsAHeaderWhereverItsPartsEnd) {
  std::string text = "BEGIN:VCARD\r\nFN:Ann\r\n";
  std::string expected = "NAME=Ann";
  // NOTE and X-TEL are decoys: one is a property that is not read, the other ends in a name that
  // is. Neither may show up as a number.
  const std::vector<std::string> names = {"TEL", "tel", "Tel", "NOTE", "X-TEL"};
  // The three remainders vary the parts independently. Length 2 gives "gg.Tel;TYPE=xx:1002", which
  // must be read; length 4 gives "gggg.X-TEL;TYPE=xxxx:1004", which must not. Length 0 gives a
  // group with an empty name, ".TEL:1000", still a number.
  for (size_t length = 0; length <= 20; ++length) {
    const std::string& name = names[length % names.size()];
    const std::string group = length % 2 == 0 ? std::string(length, 'g') + "." : "";
    const std::string parameters = length % 3 == 0 ? "" : ";TYPE=" + std::string(length, 'x');
    // Each line has a value of its own, so a wrong result tells which length caused it.
    const std::string value = std::to_string(1000 + length);
    text += group + name + parameters + ":" + value + "\r\n";
    // Only the spellings of TEL have three letters, so the size is enough to tell them from the
    // decoys.
    if (name.size() == 3) expected += " | TEL=" + value;
  }
  // The second card stops right after its ':' so that the loop can try the text ending there,
  // after a digit, after a CR and after a CRLF.
  text += "END:VCARD\r\nBEGIN:VCARD\r\nTEL:";
  for (const std::string& cards : {text, text + "2", text + "2\r", text + "2\r\n"}) {
    const std::vector<std::string> read = describe(parseVCards(cards));
    EXPECT_EQ(read, describe(parseLineByLine(cards)));
    // front() on an empty vector is undefined, so the test has to stop here. Only the first card
    // is compared below because the second exists only when its TEL has a value.
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), expected);
  }
  // Agreement between the two paths would not show that both lost the cut-off card, so its value
  // is checked once on its own.
  EXPECT_EQ(describe(parseVCards(text + "2")).back(), "TEL=2");
}

// A receiver that wants some values gets only the cards that hold one, and
// of each only those values; as read, with the card's names decoded as for
// any receiver.
TEST(ParseVCards, AReceiverGetsOnlyTheValuesItWants) {
  // The four cards differ in what the receiver does with them: some values wanted, all refused, no
  // value to ask about, and all wanted. The last one's values are written encoded: "555 =30104" is
  // "555 0104", since =30 is the digit 0.
  const std::string text =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
      "=FCrgen\r\nTEL:555 0101\r\nTEL:555 0102\r\nEMAIL:jm@example.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Not Wanted\r\nTEL:555 0103\r\nEMAIL:nw@example.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:No Values\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Bea\r\nTEL;ENCODING=QUOTED-PRINTABLE:555 =30104\r\n"
      "EMAIL:bea\\,x@example.org\r\nEND:VCARD\r\n";
  std::vector<std::string> asked;
  std::vector<VCard> cards;
  // The second callback is asked about a value and its answer decides whether the card keeps it.
  // Recording the questions apart from the cards shows both what was offered and what was kept.
  const VCardSink sink([&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); },
                       [&asked](VCardValueKind kind, std::string_view value) {
                         asked.push_back((kind == VCardValueKind::phoneNumber ? "TEL=" : "EMAIL=") +
                                         std::string(value));
                         return value == "555 0101" || value == "555 0104" ||
                                value == "bea,x@example.org";
                       });
  const VCardParserPointer parser = newVCardParser();
  feedVCardStream(*parser, text, sink);
  finishVCardStream(*parser, sink);
  // The values as the card would hold them: decoded and unescaped.
  EXPECT_EQ(asked, (std::vector<std::string>{"TEL=555 0101", "TEL=555 0102", "EMAIL=jm@example.org",
                                             "TEL=555 0103", "EMAIL=nw@example.org", "TEL=555 0104",
                                             "EMAIL=bea,x@example.org"}));
  // The first card loses 555 0102 and its e-mail address but keeps its name. The second had all
  // its values refused and the third had none, so neither is delivered, although both have a name.
  EXPECT_EQ(describe(cards),
            (std::vector<std::string>{"NAME=J\xC3\xBCrgen M\xC3\xBCller | TEL=555 0101",
                                      "NAME=Bea | TEL=555 0104 | EMAIL=bea,x@example.org"}));
}

// A receiver that may want values of one kind only is not even asked about
// the other: a card whose values are all of that kind is dropped as one
// with none wanted.
TEST(ParseVCards, AReceiverIsAskedOnlyOfTheKindsItMayWant) {
  const std::string text =
      "BEGIN:VCARD\r\nFN:Tel Only\r\nTEL:555 0101\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Both\r\nTEL:555 0102\r\nEMAIL:both@example.org\r\nEND:VCARD\r\n";
  // Exactly one kind is wanted in each pass, so the two flags are tested in both directions.
  for (const bool phones : {false, true}) {
    std::vector<std::string> asked;
    std::vector<VCard> cards;
    const VCardSink sink([&cards](const VCardFields& card) { cards.push_back(copyVCard(card)); },
                         [&asked](VCardValueKind /*kind*/, std::string_view value) {
                           asked.emplace_back(value);
                           // Accepts whatever it is asked about, so a value absent from the result
                           // was held back by the flags and not by this answer.
                           return true;
                         },
                         {.phoneNumbers = phones, .emailAddresses = !phones});
    const VCardParserPointer parser = newVCardParser();
    feedVCardStream(*parser, text, sink);
    finishVCardStream(*parser, sink);
    if (phones) {
      EXPECT_EQ(asked, (std::vector<std::string>{"555 0101", "555 0102"}));
      EXPECT_EQ(describe(cards), (std::vector<std::string>{"NAME=Tel Only | TEL=555 0101",
                                                           "NAME=Both | TEL=555 0102"}));
    } else {
      EXPECT_EQ(asked, (std::vector<std::string>{"both@example.org"}));
      // "Tel Only" is gone altogether, and "Both" arrives without its number: an unwanted kind is
      // left off a card that is otherwise kept.
      EXPECT_EQ(describe(cards), (std::vector<std::string>{"NAME=Both | EMAIL=both@example.org"}));
    }
  }
}

// A fixed pseudo-random byte source, so a failure can be replayed.
std::string garbage(size_t size) {
  std::string bytes(size, '\0');
  // The unsigned state wraps modulo 2^32 by definition, so the sequence is the same on all
  // platforms. The top eight bits become the byte because the low bits of such a generator repeat
  // after very short cycles.
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The text has neither a line end nor an END, so the card must come out when the input ends, with
// the name cut at the cap rather than dropped or kept at its full 20 MiB.
TEST(ParseVCards, CutsAValueWithoutEnd) {
  const std::string text = "BEGIN:VCARD\r\nFN:" + std::string(size_t{20} * 1024 * 1024, 'x');
  const std::vector<VCard> cards = parseVCards(text);
  // Stops the test before cards[0] is read from an empty vector.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].contact.formattedFullName, std::string(kMaxVCardValueBytes, 'x'));
}

// Of a header (all before the value's ':') longer than 4 KiB, the
// parameters past the cap are dropped, never its property or its value: the
// parameters that lie whole before it still say how the value is read.
// Read whole and byte by byte, so that the cut holds however the header
// arrives.
TEST(ParseVCards, AHeaderPast4KiBKeepsItsPropertyAndValue) {
  // ";X-PAD=" is 7 characters, so the result is exactly `bytes` long. `bytes` must be at least 7,
  // or the unsigned subtraction wraps to a huge length.
  const auto pad = [](size_t bytes) { return ";X-PAD=" + std::string(bytes - 7, 'a'); };
  // "TEL" plus 4093 is exactly 4096 bytes and plus 4094 is one more, so the first two numbers sit
  // on both sides of the cap. The X-NOTE line puts the cut inside a quoted value, before its
  // closing quote. The last line has a name that itself runs past the cap: it begins with TEL but
  // is another property, so 555 0199 must not appear.
  const std::string text =
      "BEGIN:VCARD\r\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE" + pad(5000) +
      ":Ren=E9\r\nTEL" + pad(4093) + ":555 0109\r\nTEL" + pad(4094) + ":555 0110\r\nTEL" +
      pad(100'000) + ":555 0111\r\nTEL;X-NOTE=\"" + std::string(5000, ';') + "\":555 0112\r\nTEL" +
      std::string(5000, 'L') + ":555 0199\r\nEND:VCARD\r\n";
  const std::vector<std::string> expected = {
      "NAME=Ren\xC3\xA9 | TEL=555 0109 | TEL=555 0110 | TEL=555 0111 | TEL=555 0112"};
  EXPECT_EQ(describe(parseVCards(text)), expected);
  EXPECT_EQ(describe(parseByteByByte(text)), expected);
}

// A base64 encoding of `bytes`, padded.
std::string base64(std::string_view bytes) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) {
      // Bytes past the end count as zero to fill the group of 24 bits. The cast matters where char
      // is signed: a byte from 0x80 up would extend its sign over the bytes already in the group.
      group = group << 8 | (i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0U);
    }
    // One byte left needs two characters, two need three, three need four; the rest is padding.
    // For "a" (0x61) the group is 0x610000, whose first two sixes of bits are 24 and 16, giving
    // "YQ==".
    const size_t characters = std::min<size_t>(bytes.size() - i, 3) + 1;
    for (size_t j = 0; j < 4; ++j) {
      encoded += j < characters ? kDigits[group >> (18 - 6 * j) & 63] : '=';
    }
  }
  return encoded;
}

// A value longer than 64 KiB is cut there, between two characters however
// it was written: the cut never ends a name in U+FFFD.
TEST(ParseVCards, CutsALongValueOnAWholeCharacter) {
  const std::string li = "\xE6\x9D\x8E";    // 李, three bytes
  const std::string yama = "\xE5\xB1\xB1";  // 山
  // `line` is the property without its line end, and `name` is what must be left of its value
  // after the cut and the decoding.
  struct CutCase {
    const char* what;
    std::string line;
    std::string name;
  };
  // The cap of 65,536 counts bytes as written, before decoding. UTF-8 at 3 bytes a character
  // leaves 21,845; quoted-printable at 9 leaves 7,281. In base64 the leading blank uses one byte,
  // leaving 16,383 whole groups, or 49,149 decoded bytes: the "a" and 16,382 characters. Shift_JIS
  // has 65,535 bytes after the "a", so 32,767 characters of 2 bytes. In the last two cases the "a"
  // shifts the characters so that the cut does not fall between two of them.
  const std::vector<CutCase> cases = {
      {"UTF-8", "FN:" + repeated(li, 30'000), repeated(li, 21'845)},
      {"quoted-printable UTF-8, cut inside an escape",
       "FN;ENCODING=QUOTED-PRINTABLE:" + repeated("=E6=9D=8E", 10'000), repeated(li, 7'281)},
      {"base64 UTF-8, cut inside a group of four",
       "FN;ENCODING=b: " + base64("a" + repeated(li, 30'000)), "a" + repeated(li, 16'382)},
      {"Shift_JIS, cut inside a character", "FN;CHARSET=Shift_JIS:a" + repeated("\x8E\x52", 40'000),
       "a" + repeated(yama, 32'767)},
  };
  for (const CutCase& c : cases) {
    const std::string text = "BEGIN:VCARD\r\n" + c.line + "\r\nEND:VCARD\r\n";
    const std::vector<std::string> expected = {"NAME=" + c.name};
    EXPECT_EQ(describe(parseVCards(text)), expected) << c.what;
    // The chunk borders fall at other places than the cut, so the kept length must be counted
    // across chunks.
    EXPECT_EQ(describe(parseInChunksOf(text, 7)), expected) << c.what << ", in chunks";
  }
}

// A number is its digits: however much else a TEL value holds, its numeric
// characters are kept past the cap (the last 64 KiB of them), so a cap never
// decides that the number does not exist.
TEST(ParseVCards, ATelValuePastTheCapKeepsItsDigits) {
  const std::string arabic5 = "\xD9\xA5";
  // `value` is the text after "TEL:", and `number` is what must be left of it, without separators
  // or letters.
  struct NumberCase {
    const char* what;
    std::string value;
    std::string number;
  };
  // A short value stays as written, "+1 (555) 123-4567" included; past the cap only numeric
  // characters remain, so here even the "+" goes. Digits from before and after the long run of
  // dashes join up to 15550100003. Numeric is wider than 0 to 9: the Arabic-Indic five and the
  // superscript two (C2 B2) are kept. In the last row the oldest digits give way, leaving the
  // final ten intact after kMaxVCardValueBytes - 10 ones.
  const std::vector<NumberCase> cases = {
      {"blanks before the digits", std::string(70'000, ' ') + "7700000002", "7700000002"},
      {"separators between them", "+1 (555) " + std::string(70'000, '-') + "010-0003",
       "15550100003"},
      {"letters and other scripts' digits",
       repeated("x\xC3\xA9", 30'000) + repeated(arabic5, 3) + "\xC2\xB2 0100",
       repeated(arabic5, 3) + "\xC2\xB2" + "0100"},
      {"more digits than the cap", std::string(200'000, '1') + "7700000004",
       std::string(kMaxVCardValueBytes - 10, '1') + "7700000004"},
  };
  for (const NumberCase& c : cases) {
    const std::string text = "BEGIN:VCARD\r\nFN:Num\r\nTEL:" + c.value + "\r\nEND:VCARD\r\n";
    const std::vector<std::string> expected = {"NAME=Num | TEL=" + c.number};
    EXPECT_EQ(describe(parseVCards(text)), expected) << c.what;
    for (const size_t chunkBytes : {1, 7, 4096}) {
      EXPECT_EQ(describe(parseInChunksOf(text, chunkBytes)), expected)
          << c.what << ", in chunks of " << chunkBytes;
    }
  }
  // Other values are cut as before.
  const std::vector<VCard> cards = parseVCards("BEGIN:VCARD\r\nEMAIL:" + std::string(70'000, 'a') +
                                               "@example.org\r\nEND:VCARD\r\n");
  ASSERT_EQ(cards.size(), 1u);
  // Here the beginning is kept and the "@example.org" is lost, the opposite of a number, whose
  // last digits survive.
  EXPECT_EQ(cards[0].emailAddresses,
            std::vector<std::string>{std::string(kMaxVCardValueBytes, 'a')});
}

TEST(ParseVCards, ReadsPastHugeValuesAndGarbage) {
  // The blank that starts each line makes it a fold of the PHOTO property, so about 10 MB belong
  // to a single value that has to be skipped before FN is reached.
  std::string photo;
  for (int line = 0; line < 200'000; ++line)
    photo += " QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlq\r\n";
  // The line break after the random bytes ends whatever line they left open; without it the second
  // BEGIN would not stand at the start of a line.
  const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b:\r\n" + photo +
                           "FN:Uma\r\nTEL:555 0107\r\nEND:VCARD\r\n" +
                           garbage(size_t{4} * 1024 * 1024) +
                           "\r\nBEGIN:VCARD\r\nFN:Val\r\nEND:VCARD\r\n";
  const std::vector<std::string> cards = describe(parseVCards(text));
  // At least two rather than exactly two: the test claims nothing about what the random bytes
  // might produce between the cards, only that the first and the last card come through.
  ASSERT_GE(cards.size(), 2u);
  EXPECT_EQ(cards.front(), "NAME=Uma | TEL=555 0107");
  EXPECT_EQ(cards.back(), "NAME=Val");
}

}  // namespace
}  // namespace peerdex::contacts_store
