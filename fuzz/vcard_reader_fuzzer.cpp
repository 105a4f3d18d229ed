// The vCard reader: the bytes of one file go in, cards come out. Read whole
// or in chunks cut at points drawn from the input, the same cards come out;
// every text is UTF-8; what the cards hold grows at most in proportion to
// the input. campaign.sh bounds the memory of a run (-rss_limit_mb and
// -malloc_limit_mb).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/contacts_store/linux/vcard_parser.h"

namespace {

using peerdex::contacts_store::VCard;
using velloway::fuzz::require;

// Every text a card carries, in a fixed order. The one place that knows the
// card's fields: when they change, only this changes.
std::vector<std::string> textsOf(const VCard& card) {
  const peerdex::contacts_store::Contact& contact = card.contact;
  std::vector<std::string> texts{contact.formattedFullName.value_or(""), contact.organizationName};
  for (const auto& phone : contact.phoneNumbers) texts.push_back(phone.stringValue);
  texts.insert(texts.end(), card.emailAddresses.begin(), card.emailAddresses.end());
  return texts;
}

std::vector<std::vector<std::string>> textsOf(const std::vector<VCard>& cards) {
  std::vector<std::vector<std::string>> texts;
  texts.reserve(cards.size());
  for (const VCard& card : cards) texts.push_back(textsOf(card));
  return texts;
}

// Chunk lengths from 1 to 64 drawn from a generator seeded by the input, so
// a finding replays exactly.
std::vector<VCard> readInChunks(peerdex::contacts_store::VCardParser& parser,
                                std::string_view bytes) {
  std::uint64_t state = 0xcbf29ce484222325U;
  for (const char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  std::vector<VCard> cards;
  peerdex::contacts_store::startVCardStream(parser);
  while (!bytes.empty()) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    const std::size_t length = std::min<std::size_t>(bytes.size(), 1 + (state >> 58));
    peerdex::contacts_store::feedVCardStream(parser, bytes.substr(0, length), cards);
    bytes.remove_prefix(length);
  }
  peerdex::contacts_store::finishVCardStream(parser, cards);
  return cards;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<VCard> whole = peerdex::contacts_store::parseVCards(bytes);

  std::size_t textBytes = 0;
  for (const VCard& card : whole) {
    for (const std::string& text : textsOf(card)) {
      require(velloway::fuzz::isValidUtf8(text), "every text of a card is UTF-8");
      textBytes += text.size();
    }
  }
  // A legacy charset may widen a byte to a few; nothing more may grow.
  require(textBytes <= 16 * size, "the cards hold at most 16 bytes of text per input byte");

  // One parser serves stream after stream: read the same bytes again with
  // a parser that has already read them, now in chunks.
  peerdex::contacts_store::VCardParser parser;
  readInChunks(parser, bytes);
  require(textsOf(readInChunks(parser, bytes)) == textsOf(whole),
          "chunks of any size give the cards of the whole text");
  return 0;
}
