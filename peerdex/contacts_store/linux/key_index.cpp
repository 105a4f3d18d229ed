#include "peerdex/contacts_store/linux/key_index.h"

#include <functional>
#include <limits>

namespace peerdex::contacts_store {

namespace {

uint32_t hashOf(std::string_view key) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(key));
}

// The slot that holds `key`, or the free slot where it belongs.
size_t slotOf(const KeyIndex& index, std::string_view key, uint32_t hash) {
  const size_t mask = index.slots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t taken = index.slots[slot];
    if (taken == 0) return slot;
    const KeyEntry& entry = index.entries[taken - 1];
    if (entry.hash == hash && textAt(index.keys, entry.key) == key) return slot;
  }
}

// Keeps the table at most half full, so that probes stay short.
void growSlots(KeyIndex& index) {
  if (index.slots.size() >= 2 * (index.entries.size() + 1)) return;
  const size_t size = index.slots.empty() ? 1024 : 2 * index.slots.size();
  index.slots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t position = 0; position < index.entries.size(); ++position) {
    size_t slot = index.entries[position].hash & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    index.slots[slot] = static_cast<uint32_t>(position + 1);
  }
}

}  // namespace

void fileUnderKey(KeyIndex& index, std::string_view key, uint32_t card) {
  if (index.filings.size() >= std::numeric_limits<uint32_t>::max()) return;
  growSlots(index);
  const uint32_t hash = hashOf(key);
  uint32_t& taken = index.slots[slotOf(index, key, hash)];
  if (taken == 0) {
    index.entries.push_back({storeText(index.keys, key), hash, 0, card});
    taken = static_cast<uint32_t>(index.entries.size());
  } else if (index.entries[taken - 1].lastCard == card) {
    return;
  }
  KeyEntry& entry = index.entries[taken - 1];
  entry.lastCard = card;
  ++entry.matchesEnd;
  index.filings.emplace_back(taken - 1, card);
}

void finishKeyIndex(KeyIndex& index) {
  // Counts become ends; each filing then goes to the next free place of its
  // key's run, in filing order, which is card order.
  uint32_t end = 0;
  for (KeyEntry& entry : index.entries) {
    end += entry.matchesEnd;
    entry.matchesEnd = end - entry.matchesEnd;  // for now, where the run begins
  }
  index.matches.resize(index.filings.size());
  for (const auto& [position, card] : index.filings) {
    index.matches[index.entries[position].matchesEnd++] = card;
  }
  index.filings = {};
}

std::span<const uint32_t> cardsUnderKey(const KeyIndex& index, std::string_view key) {
  if (index.slots.empty()) return {};
  const uint32_t hash = hashOf(key);
  const uint32_t taken = index.slots[slotOf(index, key, hash)];
  if (taken == 0) return {};
  const uint32_t begin = taken == 1 ? 0 : index.entries[taken - 2].matchesEnd;
  return std::span(index.matches).subspan(begin, index.entries[taken - 1].matchesEnd - begin);
}

}  // namespace peerdex::contacts_store
