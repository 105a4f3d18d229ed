/*
 * Checks the steps that turn a property's raw bytes into text, each on its own: decoding the
 * value, undoing backslash escapes, and splitting a structured value at its semicolons. Decoding
 * undoes the transfer encoding first, then converts the charset, then replaces invalid UTF-8.
 * Splitting leaves the escapes in place, so a component is split off first and unescaped
 * afterwards; the other way round, an escaped semicolon would look like a separator.
 */
#include "peerdex/contacts_store/linux/reading/vcard_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"

namespace peerdex::contacts_store {
namespace {

constexpr TransferEncoding kNone = TransferEncoding::none;
constexpr TransferEncoding kQuotedPrintable = TransferEncoding::quotedPrintable;
constexpr TransferEncoding kBase64 = TransferEncoding::base64;

struct DecodeCase {
  const char* what;
  std::string raw;
  TransferEncoding transfer;
  std::string charset;
  std::string text;
  // True when the value was cut at a size limit. An incomplete end is then dropped instead of
  // being repaired: the bytes E6 9D at the end vanish, while in an uncut value they become U+FFFD.
  bool cut = false;
};

TEST(DecodeVCardValue, UndoesEncodingsAndRepairsUtf8) {
  // Uncut base64 is decoded whole or left as written. "Zm9vYg" needs two padding characters or
  // none, so a single one leaves it alone; "Zh==" is refused because 'h' is 33, whose low four
  // bits are not zero though they belong to no byte. When cut, whole groups of four count: of 11
  // characters, 8 are decoded into 6 bytes.
  const std::vector<DecodeCase> cases = {
      {"plain UTF-8 passes", "Zo\xC3\xAB", kNone, "", "Zo\xC3\xAB"},
      {"quoted-printable bytes", "Zo=C3=AB =3D", kQuotedPrintable, "", "Zo\xC3\xAB ="},
      {"lower-case hex", "=c3=ab", kQuotedPrintable, "", "\xC3\xAB"},
      {"a soft break left in the value", "Zo=\r\n=C3=AB", kQuotedPrintable, "", "Zo\xC3\xAB"},
      {"'=' that escapes nothing stays", "a=b=", kQuotedPrintable, "", "a=b="},
      {"no decoding without the encoding", "=C3=AB", kNone, "", "=C3=AB"},
      {"Latin-1", "Ren\xE9", kNone, "ISO-8859-1", "Ren\xC3\xA9"},
      {"quoted-printable Latin-1", "Ren=E9", kQuotedPrintable, "iso-8859-1", "Ren\xC3\xA9"},
      {"Windows-1252 euro sign", "\x80", kNone, "windows-1252", "\xE2\x82\xAC"},
      {"a UTF-8 charset name", "Zo\xC3\xAB", kNone, "utf-8", "Zo\xC3\xAB"},
      // 0x5C ends many Shift_JIS characters; it is no backslash until converted.
      {"Shift_JIS", "\x95\x5C", kNone, "Shift_JIS", "\xE8\xA1\xA8"},
      {"unknown charset read as UTF-8", "a\xFF", kNone, "x-no-such-charset", "a\xEF\xBF\xBD"},
      {"stray byte",
       "a\xFF"
       "b",
       kNone, "",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence", "a\xE2\x82", kNone, "", "a\xEF\xBF\xBD"},
      {"invalid after decoding", "=FF", kQuotedPrintable, "", "\xEF\xBF\xBD"},
      {"base64", "Wm/DqyBaZWxkYQ==", kBase64, "", "Zo\xC3\xAB Zelda"},
      {"base64 without padding, blanks and line breaks between", "Wm/Dqy\r\n BaZW\txkYQ", kBase64,
       "", "Zo\xC3\xAB Zelda"},
      {"base64 of Latin-1", "UmVu6Q==", kBase64, "ISO-8859-1", "Ren\xC3\xA9"},
      {"empty base64", "", kBase64, "", ""},
      {"not base64: taken as written", "Zm9v!", kBase64, "", "Zm9v!"},
      {"padding where none belongs: taken as written", "Zg==Zg==", kBase64, "", "Zg==Zg=="},
      {"bits left over: taken as written", "Zh==", kBase64, "", "Zh=="},
      {"one padding character where one belongs", "Zm9vYmE=", kBase64, "", "fooba"},
      {"two where two belong, blanks among them", "Zm9vYg= =", kBase64, "", "foob"},
      {"one where two belong: taken as written", "Zm9vYg=", kBase64, "", "Zm9vYg="},
      {"three: taken as written", "Zm9v Yg===", kBase64, "", "Zm9v Yg==="},
      {"a lone character past the groups: taken as written", "Zm9vY", kBase64, "", "Zm9vY"},
      {"a cut base64 value keeps its whole groups", "Wm/DqyBaZWxk", kBase64, "", "Zo\xC3\xAB Zeld",
       true},
      {"a cut group is dropped", "Wm/DqyBaZWx", kBase64, "", "Zo\xC3\xAB Z", true},
      {"a cut escape is dropped", "Zo=C3=AB=C", kQuotedPrintable, "", "Zo\xC3\xAB", true},
      {"a cut character is dropped", "Zo\xC3\xAB\xE6\x9D", kNone, "", "Zo\xC3\xAB", true},
      {"a cut quoted-printable character is dropped", "=E6=9D", kQuotedPrintable, "", "", true},
      {"a cut ends no bad byte before it", "\xFF\xE6\x9D", kNone, "", "\xEF\xBF\xBD", true},
      {"an uncut truncated character stays a bad one", "a\xE6\x9D", kNone, "", "a\xEF\xBF\xBD"},
      {"a cut Shift_JIS character is dropped", "\x8E\x52\x93", kNone, "Shift_JIS", "\xE5\xB1\xB1",
       true},
  };
  for (const DecodeCase& c : cases) {
    // New for each case, so that nothing left by one can reach the next.
    ValueScratch scratch;
    EXPECT_EQ(decodeVCardValue(c.raw, {c.transfer, c.charset, c.cut}, scratch), c.text) << c.what;
  }
}

TEST(UnescapeVCardText, UndoesTheDefinedEscapesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\\nb\\Nc", "a\nb\nc"},     {"Doe\\, John\\; Jr.", "Doe, John; Jr."},
      {"C:\\\\dir", "C:\\dir"},     {"\\x \\: kept", "\\x \\: kept"},
      {"trailing\\", "trailing\\"}, {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    // Filled beforehand to show that the output is replaced and not appended to, even when the
    // text is empty.
    std::string out = "stale";
    unescapeVCardText(text, out);
    EXPECT_EQ(out, expected) << text;
  }
}

TEST(TakeVCardComponent, SplitsAtUnescapedSemicolons) {
  // The backslash after "O" protects its semicolon. After "Se" there are two, an escaped
  // backslash, so the semicolon that follows does separate.
  std::string_view rest = "O\\;Brien;Se\\\\;;last";
  EXPECT_EQ(takeVCardComponent(rest), "O\\;Brien");
  EXPECT_EQ(takeVCardComponent(rest), "Se\\\\");
  EXPECT_EQ(takeVCardComponent(rest), "");
  EXPECT_EQ(takeVCardComponent(rest), "last");
  EXPECT_TRUE(rest.empty());
  // Taking from an exhausted value gives an empty component, so a caller can ask for more parts
  // than were written.
  EXPECT_EQ(takeVCardComponent(rest), "");
}

}  // namespace
}  // namespace peerdex::contacts_store
