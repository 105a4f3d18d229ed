// Every charset the shipped ICU data keeps (cmake/icu_data_items/linux.txt)
// decodes a sample of its own. ICU does not fail when a converter is
// missing from the package: the card is then read as UTF-8, and only the
// text shows it.

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "peerdex/contacts_store/linux/reading/vcard_value.h"

namespace peerdex::contacts_store {
namespace {

struct CharsetCase {
  std::string_view charset;
  std::string_view raw;
  std::string_view text;
};

void expectDecoded(const std::vector<CharsetCase>& cases) {
  for (const CharsetCase& c : cases) {
    ValueScratch scratch;
    EXPECT_EQ(decodeVCardValue(c.raw, {TransferEncoding::none, c.charset}, scratch), c.text)
        << c.charset;
  }
}

TEST(VCardCharsets, EachKeptConverterDecodesItsOwnSample) {
  // Samples hold bytes that differ between the tables, so that no other
  // converter, and no UTF-8 reading, gives the same text.
  expectDecoded({
      {"UTF-8", "Zo\xC3\xAB", "Zoë"},
      {"ISO-8859-1", "Ren\xE9", "René"},
      {"ISO-8859-2",
       "\xA3\xF3"
       "d\xBC",
       "Łódź"},
      {"ISO-8859-3",
       "\xA1"
       "al G\xB1"
       "arg\xB1ur",
       "Ħal Għargħur"},
      {"ISO-8859-4", "R\xEFga", "Rīga"},
      {"ISO-8859-5", "\xB8\xD2\xD0\xDD", "Иван"},
      {"ISO-8859-6", "\xD3\xE4\xC7\xE5", "سلام"},
      {"ISO-8859-7", "\xCD\xDF\xEA\xEF\xF2", "Νίκος"},
      {"ISO-8859-8", "\xE3\xE5\xE3", "דוד"},
      {"ISO-8859-9", "\xDE\xFCkr\xFC", "Şükrü"},
      {"ISO-8859-10", "Gu\xF0mundsd\xF3ttir \xBF", "Guðmundsdóttir ŋ"},
      {"ISO-8859-11", "\xCA\xC1\xAA\xD2\xC2", "สมชาย"},
      {"ISO-8859-13",
       "\xD0"
       "ar\xFBnas",
       "Šarūnas"},
      {"ISO-8859-14", "Dafydd \xF0", "Dafydd ŵ"},
      {"ISO-8859-15", "\xA4 \xBCuvre", "€ Œuvre"},
      {"windows-1250",
       "\xA3\xF3"
       "d\x9F",
       "Łódź"},
      {"windows-1251", "\xC8\xE2\xE0\xED", "Иван"},
      {"windows-1252", "\x80 Zo\xEB", "€ Zoë"},
      {"windows-1253", "\xCD\xDF\xEA\xEF\xF2", "Νίκος"},
      {"windows-1254", "\xDE\xFCkr\xFC", "Şükrü"},
      {"windows-1255", "\xE3\xE5\xE3", "דוד"},
      {"windows-1256", "\xD3\xE1\xC7\xE3", "سلام"},
      {"windows-1257",
       "\xD0"
       "ar\xFBnas",
       "Šarūnas"},
      {"windows-1258", "\xD0\xE0o", "Đào"},
      {"windows-874", "\x80 \xCA\xC1\xAA\xD2\xC2", "€ สมชาย"},
      {"KOI8-R", "\xE9\xD7\xC1\xCE", "Иван"},
      {"KOI8-U", "\xF5\xCB\xD2\xC1\xA7\xCE\xC1", "Україна"},
      {"Shift_JIS",
       "\x8ER\x93"
       "c \x95\x5C",
       "山田 表"},
      {"EUC-JP", "\xBB\xB3\xC5\xC4", "山田"},
      {"ISO-2022-JP", "\x1B$B;3ED\x1B(B", "山田"},
      {"GB2312", "\xD5\xC5\xCE\xB0", "张伟"},
      {"GBK", "\xD5\xC5\x86\xB4", "张喆"},
      {"GB18030",
       "\xD5\xC5\xA2\xE3\x94"
       "9\xFC"
       "6",
       "张€😀"},
      {"Big5", "\xB3\xAF", "陳"},
      {"EUC-KR", "\xB1\xE8\xB9\xCE\xC1\xD8", "김민준"},
      {"windows-949",
       "\x8C"
       "c\xB9\xE6\xB0\xA2\xC7\xCF",
       "똠방각하"},
  });
}

TEST(VCardCharsets, AliasesReachTheKeptConverters) {
  expectDecoded({
      {"latin1", "Ren\xE9", "René"},
      {"iso-8859-15", "\xA4", "€"},
      {"cp1252", "\x80", "€"},
      {"x-sjis", "\x95\x5C", "表"},
      {"windows-31j", "\x95\x5C", "表"},
      {"csEUCKR", "\xB1\xE8", "김"},
      {"ks_c_5601-1987",
       "\x8C"
       "c",
       "똠"},  // what Outlook writes for Korean
      {"TIS-620", "\xCA\xC1", "สม"},
      {"EUC-CN", "\xD5\xC5", "张"},
      {"CP936", "\x86\xB4", "喆"},
      {"csISO2022JP", "\x1B$B;3\x1B(B", "山"},
  });
}

// ICU has no converter for ISO-8859-16: it is read by a table of our own.
// The standard's table is Latin-1's but for these 40 code points; every
// other byte must read as Latin-1 does.
TEST(VCardCharsets, Iso885916IsReadByTheStandardsTable) {
  const std::map<unsigned char, char32_t> notLatin1 = {
      {0xA1, U'\u0104'}, {0xA2, U'\u0105'}, {0xA3, U'\u0141'}, {0xA4, U'\u20AC'}, {0xA5, U'\u201E'},
      {0xA6, U'\u0160'}, {0xA8, U'\u0161'}, {0xAA, U'\u0218'}, {0xAC, U'\u0179'}, {0xAE, U'\u017A'},
      {0xAF, U'\u017B'}, {0xB2, U'\u010C'}, {0xB3, U'\u0142'}, {0xB4, U'\u017D'}, {0xB5, U'\u201D'},
      {0xB8, U'\u017E'}, {0xB9, U'\u010D'}, {0xBA, U'\u0219'}, {0xBC, U'\u0152'}, {0xBD, U'\u0153'},
      {0xBE, U'\u0178'}, {0xBF, U'\u017C'}, {0xC3, U'\u0102'}, {0xC5, U'\u0106'}, {0xD0, U'\u0110'},
      {0xD1, U'\u0143'}, {0xD5, U'\u0150'}, {0xD7, U'\u015A'}, {0xD8, U'\u0170'}, {0xDD, U'\u0118'},
      {0xDE, U'\u021A'}, {0xE3, U'\u0103'}, {0xE5, U'\u0107'}, {0xF0, U'\u0111'}, {0xF1, U'\u0144'},
      {0xF5, U'\u0151'}, {0xF7, U'\u015B'}, {0xF8, U'\u0171'}, {0xFD, U'\u0119'}, {0xFE, U'\u021B'},
  };
  ASSERT_EQ(notLatin1.size(), 40u);
  for (int byte = 1; byte < 0x100; ++byte) {
    const auto found = notLatin1.find(static_cast<unsigned char>(byte));
    const char32_t point = found == notLatin1.end() ? static_cast<char32_t>(byte) : found->second;
    std::string expected;
    icu::UnicodeString(static_cast<UChar32>(point)).toUTF8String(expected);
    for (const std::string_view name : {"ISO-8859-16", "iso_8859-16", "latin10"}) {
      ValueScratch scratch;
      const std::string raw(1, static_cast<char>(byte));
      EXPECT_EQ(decodeVCardValue(raw, {TransferEncoding::none, name}, scratch), expected)
          << name << " " << byte;
    }
  }
  expectDecoded({
      {"ISO-8859-16",
       "\xAAtefan \xDE"
       "ar\xE3",
       "\u0218tefan \u021Aar\u0103"},
      {"ISO_8859-16:2001", "\xBA", "\u0219"},
      {"iso-ir-226", "\xFE", "\u021B"},
  });
}

TEST(VCardCharsets, ThoseNoOneKnowsAreReadAsUtf8) {
  expectDecoded({
      {"ISO-8859-12", "\xAA", "\xEF\xBF\xBD"},  // never published
      {"x-no-such-charset", "Zo\xC3\xAB", "Zo\u00EB"},
  });
}

}  // namespace
}  // namespace peerdex::contacts_store
