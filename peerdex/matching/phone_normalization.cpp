#include "peerdex/matching/phone_normalization.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>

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

// The forms a number of ten characters is also looked up under, a '#' for
// each of its characters in turn.
constexpr std::array<std::string_view, 4> kTenCharacterForms = {"1##########", "+1##########",
                                                                "(###) ###-####", "###-###-####"};

// `form` with its '#'s replaced by `characters` in turn: the bytes of an
// ASCII text, each in its place, or the grapheme clusters of any other.
template <typename Characters>
std::string filledIn(std::string_view form, const Characters& characters) {
  auto next = characters.begin();
  if constexpr (std::is_same_v<Characters, std::string_view>) {
    std::string text(form);
    for (char& c : text) {
      if (c == '#') c = *next++;
    }
    return text;
  } else {
    std::string text;
    for (const char c : form) {
      if (c == '#') {
        text += *next++;
      } else {
        text += c;
      }
    }
    return text;
  }
}

// `digits`, whose characters are `characters`, and for ten of them also
// its four forms, each once.
template <typename Characters>
std::vector<std::string> variantsOf(std::string_view digits, const Characters& characters) {
  if (characters.size() != kNationalDigits) return {std::string(digits)};
  std::vector<std::string> variants;
  variants.reserve(1 + kTenCharacterForms.size());
  variants.emplace_back(digits);
  for (const std::string_view form : kTenCharacterForms) {
    std::string variant = filledIn(form, characters);
    if (std::find(variants.begin(), variants.end(), variant) == variants.end()) {
      variants.push_back(std::move(variant));
    }
  }
  return variants;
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
    return variantsOf(digits, digits);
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
