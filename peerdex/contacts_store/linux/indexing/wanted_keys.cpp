#include "peerdex/contacts_store/linux/indexing/wanted_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "peerdex/contacts_store/linux/indexing/contact_index.h"
#include "peerdex/phone_keys/phone_keys.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace peerdex::contacts_store {

using phone_keys::canonicalLast10;
using phone_keys::phoneDigitsKey;

namespace {

constexpr size_t kMostCodedDigits = 19;
constexpr size_t kLast10 = 10;
// digitsCode's part for each count of digits: as many ones.
constexpr std::array<uint64_t, kMostCodedDigits + 1> kOnes = [] {
  std::array<uint64_t, kMostCodedDigits + 1> ones{};
  for (size_t count = 1; count <= kMostCodedDigits; ++count) ones[count] = ones[count - 1] * 10 + 1;
  return ones;
}();

// What the digits of `text` say when it is ASCII, read in one pass: how
// many there are and the value of the first kMostCodedDigits of them.
// Every number and query of a run is read so, without a digit key.
struct AsciiDigits {
  bool ascii = true;  // false at the first byte that is not: nothing more is read
  size_t count = 0;
  uint64_t value = 0;  // wraps past kMostCodedDigits digits, and is not used then
};

AsciiDigits asciiDigitsOf(std::string_view text) {
  size_t count = 0;  // in locals, which stay in registers
  uint64_t value = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit < 10) {
      value = value * 10 + digit;
      ++count;
    } else if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      return {.ascii = false};
    }
  }
  return {.ascii = true, .count = count, .value = value};
}

// The digitsCode of the digits `digits` read, when they have one.
std::optional<uint64_t> codeOf(const AsciiDigits& digits) {
  if (digits.count > kMostCodedDigits) return std::nullopt;
  return kOnes[digits.count] + digits.value;
}

bool holds(const KeyIndex& set, std::string_view key) {
  return positionOfKey(set, key).has_value();
}

bool holds(const std::vector<uint64_t>& sorted, uint64_t code) {
  return std::binary_search(sorted.begin(), sorted.end(), code);
}

void sortUnique(std::vector<uint64_t>& codes) {
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

constexpr unsigned kFilterBits = 16;  // 8 KiB of filter

uint64_t filterBit(const WantedKeys& wanted, uint64_t code) {
  return (code * wanted.codeMultiplier) >> (64 - kFilterBits);
}

void markInFilter(WantedKeys& wanted, const std::vector<uint64_t>& codes) {
  for (const uint64_t code : codes) {
    const uint64_t bit = filterBit(wanted, code);
    wanted.codeFilter[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

bool passesFilter(const WantedKeys& wanted, uint64_t code) {
  const uint64_t bit = filterBit(wanted, code);
  return (wanted.codeFilter[bit / 64] >> (bit % 64) & 1) != 0;
}

// Files `key` in `codes` when it has a code, else in `others`.
void fileKey(std::vector<uint64_t>& codes, KeyIndex& others, std::string_view key) {
  if (key.empty()) return;
  if (const std::optional<uint64_t> code = digitsCode(key)) {
    codes.push_back(*code);
  } else {
    fileUnderKey(others, key, 0);
  }
}

bool wantsDigits(const WantedKeys& wanted, std::string_view digits) {
  if (const std::optional<uint64_t> code = digitsCode(digits)) {
    return holds(wanted.phoneDigits, *code);
  }
  return holds(wanted.otherPhoneDigits, digits);
}

// How many of the last bytes of an address's ASCII end are hashed: enough
// to tell most addresses apart, and eight at a time.
constexpr size_t kHashedEndBytes = 16;

// One more byte, `byte`, before a text whose end hash is `hash`
// (endHashOfAsciiEnd).
uint64_t endHashWith(const WantedKeys& wanted, uint64_t hash, unsigned char byte) {
  return (hash + byte + 1) * wanted.codeMultiplier;
}

// The eight bytes of `word`, all ASCII, with the upper-case letters
// lower-cased. Without the high bit no byte carries into the next: a byte's
// high bit is set where it is at least 'A', and where it is above 'Z'.
constexpr uint64_t asciiLowerWord(uint64_t word) {
  constexpr uint64_t kEachByte = 0x0101'0101'0101'0101;
  const uint64_t atLeastA = word + kEachByte * (0x80 - 'A');
  const uint64_t aboveZ = word + kEachByte * (0x80 - 'Z' - 1);
  const uint64_t upperCase = atLeastA & ~aboveZ & (kEachByte * 0x80);
  return word + (upperCase >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

// The end hash of kHashedEndBytes ASCII bytes, lower-cased, that lie as
// the words `front` and `back`.
uint64_t endHashOfWords(const WantedKeys& wanted, uint64_t front, uint64_t back) {
  return ((back * wanted.codeMultiplier) ^ front) * wanted.codeMultiplier + 1;
}

// A hash, keyed by the run's multiplier, of the ASCII bytes that end
// `address`, lower-cased, back to its last byte that is not ASCII (its
// ASCII end), or of the last kHashedEndBytes of them. Lower-casing maps an
// ASCII character to its ASCII lower case whatever stands around it (only
// a final sigma looks at what follows it), so an address lower-cased ends
// in its ASCII end lower-cased: a wanted key that no such end of an
// address ends is not that address's.
uint64_t endHashOfAsciiEnd(const WantedKeys& wanted, std::string_view address) {
  constexpr uint64_t kHighBits = 0x8080'8080'8080'8080;
  if (address.size() >= kHashedEndBytes) {
    uint64_t front = 0;
    uint64_t back = 0;
    std::memcpy(&front, address.data() + address.size() - kHashedEndBytes, sizeof front);
    std::memcpy(&back, address.data() + address.size() - sizeof back, sizeof back);
    if (((front | back) & kHighBits) == 0) {
      return endHashOfWords(wanted, asciiLowerWord(front), asciiLowerWord(back));
    }
  }
  // An ASCII end shorter than kHashedEndBytes.
  uint64_t hash = 0;
  for (size_t i = address.size(); i > 0; --i) {
    const auto byte = static_cast<unsigned char>(address[i - 1]);
    if (byte >= 0x80) break;
    hash = endHashWith(
        wanted, hash,
        static_cast<unsigned char>(velloway::text::asciiLower(static_cast<char>(byte))));
  }
  return hash;
}

// The end hashes of every end of `key` (endHashOfAsciiEnd) that an address
// lower-cased into it may have: those shorter than kHashedEndBytes, the
// empty one too, and that of its last kHashedEndBytes.
void appendEndHashes(const WantedKeys& wanted, std::string_view key, std::vector<uint64_t>& out) {
  uint64_t hash = 0;
  out.push_back(hash);
  for (size_t i = key.size(); i > 0 && key.size() - i < kHashedEndBytes - 1; --i) {
    hash = endHashWith(wanted, hash,
                       static_cast<unsigned char>(velloway::text::asciiLower(key[i - 1])));
    out.push_back(hash);
  }
  // Lower-cased as an address's end is, though a key is: the two are
  // hashed alike. Of an end that is not all ASCII the hash is no address's.
  if (key.size() >= kHashedEndBytes) {
    uint64_t front = 0;
    uint64_t back = 0;
    std::memcpy(&front, key.data() + key.size() - kHashedEndBytes, sizeof front);
    std::memcpy(&back, key.data() + key.size() - sizeof back, sizeof back);
    out.push_back(endHashOfWords(wanted, asciiLowerWord(front), asciiLowerWord(back)));
  }
}

// The value of the last ten ASCII digits of `number`, which has more.
uint64_t lastTenDigits(std::string_view number) {
  uint64_t value = 0;
  uint64_t place = 1;
  for (size_t i = number.size(), taken = 0; taken < kLast10; --i) {
    const char c = number[i - 1];
    if (c < '0' || c > '9') continue;
    value += static_cast<uint64_t>(c - '0') * place;
    place *= 10;
    ++taken;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> digitsCode(std::string_view digits) {
  if (digits.size() > kMostCodedDigits) return std::nullopt;
  uint64_t ones = 0;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ones = ones * 10 + 1;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return ones + value;
}

WantedKeys wantedKeysOf(const ExpectedRequests& requests) {
  WantedKeys wanted;
  for (const std::string& value : requests.phoneNumbers) {
    const AsciiDigits digits = asciiDigitsOf(value);
    if (!digits.ascii || digits.count > kMostCodedDigits) {
      fileKey(wanted.phoneDigits, wanted.otherPhoneDigits, phoneDigitsKey(value));
    } else if (digits.count > 0) {
      wanted.phoneDigits.push_back(*codeOf(digits));
    }
  }
  for (const std::string& key : requests.last10Keys) {
    fileKey(wanted.last10Keys, wanted.otherLast10Keys, key);
  }
  const HashKey drawn = drawHashKey();
  std::memcpy(&wanted.codeMultiplier, drawn.data(), sizeof wanted.codeMultiplier);
  wanted.codeMultiplier |= 1;
  std::vector<uint64_t> emailEnds;
  for (const std::string& value : requests.emailAddresses) {
    const std::string key = emailAddressKey(value);
    if (key.empty()) continue;
    fileUnderKey(wanted.emailAddresses, key, 0);
    appendEndHashes(wanted, key, emailEnds);
  }
  sortUnique(wanted.phoneDigits);
  sortUnique(wanted.last10Keys);
  wanted.codeFilter.assign((size_t{1} << kFilterBits) / 64, 0);
  markInFilter(wanted, wanted.phoneDigits);
  markInFilter(wanted, wanted.last10Keys);
  markInFilter(wanted, emailEnds);
  finishKeyIndex(wanted.otherPhoneDigits);
  finishKeyIndex(wanted.otherLast10Keys);
  finishKeyIndex(wanted.emailAddresses);
  wanted.kinds = {.phoneNumbers = !(wanted.phoneDigits.empty() && wanted.last10Keys.empty() &&
                                    wanted.otherPhoneDigits.entries.empty() &&
                                    wanted.otherLast10Keys.entries.empty()),
                  .emailAddresses = !wanted.emailAddresses.entries.empty()};
  return wanted;
}

bool wantsQuery(const WantedKeys& wanted, const Predicate& predicate) {
  if (predicate.kind == Predicate::Kind::emailAddress) {
    return holds(wanted.emailAddresses, emailAddressKey(predicate.value));
  }
  // Every phone query of a run passes here, nearly all ASCII: there the
  // digits are 0 to 9, and their code is read off the value, as
  // digitsCode would read it off the digit key, without making the key.
  const std::string_view value = predicate.value;
  if (const AsciiDigits digits = asciiDigitsOf(value);
      digits.ascii && digits.count <= kMostCodedDigits) {
    // A query without digits matches nothing, in any book.
    return digits.count == 0 || holds(wanted.phoneDigits, *codeOf(digits));
  }
  const std::string digits = phoneDigitsKey(value);
  return digits.empty() || wantsDigits(wanted, digits);
}

bool wantsPhoneNumber(const WantedKeys& wanted, std::string_view number) {
  // A run that wants no number need not read any.
  if (!wanted.kinds.phoneNumbers) return false;
  // Every card's numbers pass here, nearly all ASCII: their digits are read
  // once, into the codes of all of them and of the last ten (in ASCII the
  // last-ten key, as canonicalLast10 says), without a string or a hash.
  const AsciiDigits digits = asciiDigitsOf(number);
  if (!digits.ascii) {
    return wantsDigits(wanted, phoneDigitsKey(number)) ||
           wantedLast10Position(wanted, number).has_value();
  }
  const size_t count = digits.count;
  if (count == 0) return false;
  if (const std::optional<uint64_t> code = codeOf(digits)) {
    if (passesFilter(wanted, *code) && holds(wanted.phoneDigits, *code)) return true;
  } else if (wantsDigits(wanted, phoneDigitsKey(number))) {
    return true;
  }
  if (count < kLast10) return false;
  const uint64_t lastTen =
      kOnes[kLast10] +
      (count <= kMostCodedDigits ? digits.value % 10'000'000'000 : lastTenDigits(number));
  return passesFilter(wanted, lastTen) && holds(wanted.last10Keys, lastTen);
}

bool wantsEmailAddress(const WantedKeys& wanted, std::string_view address, std::string& key) {
  if (!wanted.kinds.emailAddresses) return false;
  const std::string_view trimmed = velloway::text::trimWhitespaceAndNewlines(address);
  // An address whose ASCII end no wanted key ends with is passed without
  // lower-casing or hashing it.
  if (!passesFilter(wanted, endHashOfAsciiEnd(wanted, trimmed))) return false;
  lowerEmailAddress(trimmed, key);
  return holds(wanted.emailAddresses, key);
}

std::optional<uint32_t> wantedLast10Position(const WantedKeys& wanted, std::string_view number) {
  if (wanted.last10Keys.empty() && wanted.otherLast10Keys.entries.empty()) return std::nullopt;
  const std::optional<std::string> key = canonicalLast10(number);
  if (!key) return std::nullopt;
  if (const std::optional<uint64_t> code = digitsCode(*key)) {
    const auto found = std::lower_bound(wanted.last10Keys.begin(), wanted.last10Keys.end(), *code);
    if (found == wanted.last10Keys.end() || *found != *code) return std::nullopt;
    return static_cast<uint32_t>(found - wanted.last10Keys.begin());
  }
  const std::optional<uint32_t> other = positionOfKey(wanted.otherLast10Keys, *key);
  if (!other) return std::nullopt;
  return static_cast<uint32_t>(wanted.last10Keys.size()) + *other;
}

uint32_t wantedLast10Count(const WantedKeys& wanted) {
  return static_cast<uint32_t>(wanted.last10Keys.size() + wanted.otherLast10Keys.entries.size());
}

}  // namespace peerdex::contacts_store
