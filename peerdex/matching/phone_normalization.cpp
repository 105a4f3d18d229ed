#include "peerdex/matching/phone_normalization.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

#include "peerdex/matching/through_icu.h"
#include "text/ascii.h"
#include "text/out_of_memory.h"
#include "text/unicode_text.h"
#include "text/utf8.h"

namespace peerdex::matching {

using velloway::text::graphemeClusters;
using velloway::text::throwIfOutOfMemory;

namespace {

constexpr size_t kMinimumDigits = 7;
constexpr size_t kMaximumDigits = 15;
constexpr size_t kNationalDigits = 10;

// A matcher for `pattern`, compiled once and reset for every text; null if
// ICU cannot compile it.
std::unique_ptr<icu::RegexMatcher> compile(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto matcher = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), 0, status);
  throwIfOutOfMemory(status);  // compiled again on the next call
  return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

icu::RegexMatcher* separators() {
  static const auto matcher = compile(u"[\\s\\-().+]");
  return matcher.get();
}

icu::RegexMatcher* letterRun() {
  static const auto matcher = compile(u"[a-zA-Z]{2,}");
  return matcher.get();
}

// What the steps below make of an ASCII byte. The separators are what the
// separator pattern matches in ASCII: ICU's \s is Unicode White_Space, tab
// to carriage return and space.
enum class AsciiClass : unsigned char { other, separator, letter, digit };

constexpr std::array<AsciiClass, 128> kAsciiClasses = [] {
  std::array<AsciiClass, 128> classes{};
  for (char c = '\t'; c <= '\r'; ++c)
    classes[static_cast<unsigned char>(c)] = AsciiClass::separator;
  for (const char c : {' ', '-', '(', ')', '.', '+'}) {
    classes[static_cast<unsigned char>(c)] = AsciiClass::separator;
  }
  for (char c = 'a'; c <= 'z'; ++c) classes[static_cast<unsigned char>(c)] = AsciiClass::letter;
  for (char c = 'A'; c <= 'Z'; ++c) classes[static_cast<unsigned char>(c)] = AsciiClass::letter;
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = AsciiClass::digit;
  return classes;
}();

// The digit string of an ASCII handle as the steps below make it, without
// ICU: there every byte is a character (CR and LF, which alone would pair,
// are separators), and the decimal digits are 0 to 9. Absent when refused.
std::optional<std::string> asciiDigitString(std::string_view handle) {
  std::array<char, kMaximumDigits> digits{};
  size_t count = 0;
  bool afterLetter = false;
  for (const char c : handle) {
    const AsciiClass kind = kAsciiClasses[static_cast<unsigned char>(c)];
    if (kind == AsciiClass::separator) continue;
    const bool letter = kind == AsciiClass::letter;
    if (letter && afterLetter) return std::nullopt;  // a letter run
    afterLetter = letter;
    if (kind != AsciiClass::digit) continue;
    // Past the most digits the handle is refused, unless a letter run
    // refuses it first: the scan goes on, counting only.
    if (count < digits.size()) digits[count] = c;
    ++count;
  }
  if (count < kMinimumDigits || count > kMaximumDigits) return std::nullopt;
  const bool trunkOne = count == kNationalDigits + 1 && digits[0] == '1';
  return std::string(digits.data() + (trunkOne ? 1 : 0), count - (trunkOne ? 1 : 0));
}

// The text with every separator removed, or absent when it then holds a
// letter run.
std::optional<std::string> withoutSeparatorsUnlessLettered(std::string_view handle) {
  icu::RegexMatcher* remover = separators();
  icu::RegexMatcher* letters = letterRun();
  if (remover == nullptr || letters == nullptr) return std::nullopt;

  UErrorCode status = U_ZERO_ERROR;
  // A string ICU could not allocate is "bogus", and reads as empty.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(handle.data(), static_cast<int32_t>(handle.size())));
  if (text.isBogus()) throw std::bad_alloc();
  const icu::UnicodeString remaining =
      remover->reset(text).replaceAll(icu::UnicodeString(), status);
  throwIfOutOfMemory(status);
  if (remaining.isBogus()) throw std::bad_alloc();
  if (U_FAILURE(status)) return std::nullopt;
  const bool lettered = letters->reset(remaining).find(status);
  throwIfOutOfMemory(status);
  if (U_FAILURE(status) || lettered) return std::nullopt;

  std::string utf8;
  remaining.toUTF8String(utf8);
  return utf8;
}

// A character (one grapheme cluster) is classified by its first code point.
// A digit with combining marks ("7" U+0301, the keycap "7" U+FE0F U+20E3)
// counts as that digit and keeps its marks; a mark with no base of its own
// is a character that is no digit. Separators are removed before the text
// is cut into characters, so a mark after a space joins the digit before it.
bool isDecimalDigit(std::string_view character) {
  const int32_t c = velloway::text::firstCodePoint(character);
  return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// `parts` one after the other, in `text`'s room.
void concatenateInto(std::string& text, std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
}

std::string joined(std::vector<std::string_view>::const_iterator first,
                   std::vector<std::string_view>::const_iterator last) {
  std::string text;
  for (; first != last; ++first) text += *first;
  return text;
}

// The digit string of `digits`, the decimal digits of a handle in order:
// refused unless 7 to 15, a leading "1" of eleven dropped.
std::optional<std::string> digitString(const std::vector<std::string_view>& digits) {
  if (digits.size() < kMinimumDigits || digits.size() > kMaximumDigits) return std::nullopt;
  const bool trunkOne = digits.size() == kNationalDigits + 1 && digits.front() == "1";
  return joined(digits.begin() + (trunkOne ? 1 : 0), digits.end());
}

// `digits` and, given its ten characters' three parts, the four forms
// built of them, each made in its place in the list (room for all five
// is taken first, so the place stays where it is).
std::vector<std::string> variantsOf(std::string_view digits, std::string_view area,
                                    std::string_view exchange, std::string_view line) {
  std::vector<std::string> variants;
  variants.reserve(5);
  variants.emplace_back(digits);
  const auto add = [&variants](std::initializer_list<std::string_view> parts) {
    concatenateInto(variants.emplace_back(), parts);
    if (std::find(variants.begin(), variants.end() - 1, variants.back()) != variants.end() - 1) {
      variants.pop_back();
    }
  };
  add({"1", digits});
  add({"+1", digits});
  add({"(", area, ") ", exchange, "-", line});
  add({area, "-", exchange, "-", line});
  return variants;
}

// `pattern` with its '#'s replaced by the characters of `digits` in turn,
// as many as there are '#'s.
std::string filledIn(std::string_view pattern, std::string_view digits) {
  std::string text(pattern);
  auto next = digits.begin();
  for (char& c : text) {
    if (c == '#') c = *next++;
  }
  return text;
}

// The variants of ten characters that are each one byte: their parts are
// the text's own bytes, and no two variants can be equal (only "+1…" and
// "AAA-EEE-LLLL" have one length, and their second bytes differ).
std::vector<std::string> tenByteVariants(std::string_view digits) {
  std::vector<std::string> variants;
  variants.reserve(5);
  variants.emplace_back(digits);
  for (const std::string_view pattern :
       {"1##########", "+1##########", "(###) ###-####", "###-###-####"}) {
    variants.push_back(filledIn(pattern, digits));
  }
  return variants;
}

std::vector<std::string> variantsOf(std::string_view digits,
                                    const std::vector<std::string_view>& characters) {
  if (characters.size() != kNationalDigits) return {std::string(digits)};
  const auto begin = characters.begin();
  return variantsOf(digits, joined(begin, begin + 3), joined(begin + 3, begin + 6),
                    joined(begin + 6, characters.end()));
}

}  // namespace

std::optional<std::string> normalizePhoneDigits(std::string_view handle) {
  if (!velloway::text::isAscii(handle)) return through_icu::normalizePhoneDigits(handle);
  return asciiDigitString(handle);
}

std::vector<std::string> phoneLookupVariants(std::string_view digits) {
  // In ASCII without a CR LF pair each byte is a character: the parts are
  // the text's own bytes.
  if (velloway::text::isAscii(digits) && digits.find("\r\n") == std::string_view::npos) {
    if (digits.size() != kNationalDigits) return {std::string(digits)};
    return tenByteVariants(digits);
  }
  return variantsOf(digits, graphemeClusters(digits));
}

namespace through_icu {

std::optional<std::string> normalizePhoneDigits(std::string_view handle) {
  const std::optional<std::string> remaining = withoutSeparatorsUnlessLettered(handle);
  if (!remaining) return std::nullopt;
  std::vector<std::string_view> digits = graphemeClusters(*remaining);
  std::erase_if(digits, [](std::string_view character) { return !isDecimalDigit(character); });
  return digitString(digits);
}

std::vector<std::string> phoneLookupVariants(std::string_view digits) {
  return variantsOf(digits, graphemeClusters(digits));
}

}  // namespace through_icu

}  // namespace peerdex::matching
