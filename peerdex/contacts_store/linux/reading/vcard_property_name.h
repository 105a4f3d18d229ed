#pragma once

// The properties the vCard parser acts on, told by their names. Every line
// of every card is told here, so a name is one number compared at once.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace peerdex::contacts_store {

// The properties the parser acts on; every other is `other`. Those that
// give a card its texts come last, the names first.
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

// Whether lines of `property` give the card a text: FN, N, ORG, TEL and
// EMAIL, whose values are decoded.
constexpr bool isCardText(VCardProperty property) { return property >= VCardProperty::fullName; }

// Whether lines of `property` give the card a name: FN, N and ORG.
constexpr bool isNameText(VCardProperty property) {
  return property >= VCardProperty::fullName && property <= VCardProperty::organization;
}

// The names of the properties are one to seven letters long.
inline constexpr size_t kLongestPropertyName = 7;

// The first `length` bytes of `word` (a name's bytes in text order, the
// first the lowest), 1 to kLongestPropertyName of them, each with its bit
// 0x20 set: that lower-cases a letter, and makes a byte the same letter
// only if it is that letter in either case, so two names of letters have
// one key exactly when they are equal in any letter case.
constexpr uint64_t propertyNameKey(uint64_t word, size_t length) {
  const uint64_t kept = (uint64_t{1} << (8 * length)) - 1;
  return (word | 0x2020'2020'2020'2020) & kept;
}

// The key of the name `name`, 1 to kLongestPropertyName bytes long.
constexpr uint64_t propertyNameKey(std::string_view name) {
  uint64_t word = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return propertyNameKey(word, name.size());
}

// Where the key of each name lies in kPropertySlots: the multiplier, found
// by a search, gives each of them a slot of its own, so a name is told by
// one multiplication and one comparison.
constexpr unsigned propertySlotOf(uint64_t key) {
  return static_cast<unsigned>((key * 0x0C5C'7FD0'A6A3'A451) >> 60);
}

// Each slot holds the key of its name, below the name's property in the
// top byte, which no key reaches; an empty slot holds 0, the key of no
// name.
inline constexpr std::array<uint64_t, 16> kPropertySlots = [] {
  std::array<uint64_t, 16> slots{};
  const std::pair<std::string_view, VCardProperty> names[] = {
      {"begin", VCardProperty::begin},      {"end", VCardProperty::end},
      {"version", VCardProperty::version},  {"agent", VCardProperty::agent},
      {"fn", VCardProperty::fullName},      {"n", VCardProperty::name},
      {"org", VCardProperty::organization}, {"tel", VCardProperty::phone},
      {"email", VCardProperty::email}};
  for (const auto& [name, property] : names) {
    uint64_t& slot = slots[propertySlotOf(propertyNameKey(name))];
    // Two names in one slot would not compile: a throw is no constant.
    if (slot != 0) throw "two property names share a slot";
    slot = propertyNameKey(name) | uint64_t{static_cast<unsigned char>(property)} << 56;
  }
  return slots;
}();

// The property whose name has the key `key`.
constexpr VCardProperty propertyOfNameKey(uint64_t key) {
  const uint64_t found = kPropertySlots[propertySlotOf(key)] ^ key;
  // Of the slot's key and this one, equal keys leave only the property.
  return found << 8 == 0 ? static_cast<VCardProperty>(found >> 56) : VCardProperty::other;
}

// The property named `name` exactly ("TEL", in any letter case).
constexpr VCardProperty propertyNamed(std::string_view name) {
  if (name.empty() || name.size() > kLongestPropertyName) return VCardProperty::other;
  return propertyOfNameKey(propertyNameKey(name));
}

// The bits of a word that hold a name of each length below 16: none for
// a name too long to be a property's.
inline constexpr std::array<uint64_t, 16> kNameBits = [] {
  std::array<uint64_t, 16> bits{};
  for (size_t length = 1; length <= kLongestPropertyName; ++length) {
    bits[length] = (uint64_t{1} << (8 * length)) - 1;
  }
  return bits;
}();

// The property named by the `length` bytes, fewer than 16, at the start of
// `word`, which holds the eight bytes at the name as they lie in memory:
// propertyNamed without a branch. An empty name or one too long has the
// key 0, which is no name's.
inline VCardProperty propertyNamedBy(uint64_t word, size_t length) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return propertyOfNameKey((word | 0x2020'2020'2020'2020) & kNameBits[length]);
}

}  // namespace peerdex::contacts_store
