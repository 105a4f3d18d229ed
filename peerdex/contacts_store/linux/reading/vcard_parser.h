#pragma once

// Reading vCards (versions 2.1, 3.0 and 4.0) from text into contacts. The
// text arrives in chunks of any size, so a file of any length is read with a
// bounded buffer; only FN, N, ORG, TEL and EMAIL are kept.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "peerdex/contacts_store/contact_store.h"
#include "text/packed_texts.h"

namespace peerdex::contacts_store {

// A value longer than this is cut: no name, number or address is that long,
// and it bounds what a hostile file can make us keep per property.
inline constexpr size_t kMaxVCardValueBytes = size_t{64} * 1024;

// One card as the parser yields it. Every text is valid UTF-8 and unescaped.
// The views point into the parser and hold only while the sink that
// receives them runs.
struct VCardFields {
  // FN, or N when no FN holds more than white space (vcard_name.h); absent
  // when neither gives a text.
  std::optional<std::string_view> formattedFullName;
  std::string_view organizationName;  // the first component of the first ORG where it is not blank
  // TEL values that hold a decimal digit, and EMAIL values, in card order:
  // a number costs its bytes and a byte or two, however many a card holds.
  velloway::text::PackedTexts phoneNumbers;
  velloway::text::PackedTexts emailAddresses;
};

// Which of a card's values the parser asks a sink about.
enum class VCardValueKind : unsigned char { phoneNumber, emailAddress };

// The kinds of value a receiver may want any of.
struct WantedKinds {
  bool phoneNumbers = true;
  bool emailAddresses = true;
};

// Where the parser's cards go, and which of them their receiver wants.
struct VCardSink {
  // A sink that takes every card whole. Callable, so that a function that
  // receives cards can stand for the sink.
  template <typename TakeCard>
  requires std::is_invocable_v<TakeCard&, const VCardFields&> VCardSink(TakeCard take)
      : takeCard(std::move(take)) {}
  VCardSink(std::function<void(const VCardFields& card)> take,
            std::function<bool(VCardValueKind kind, std::string_view value)> want,
            WantedKinds kinds = {})
      : takeCard(std::move(take)), wants(std::move(want)), wantedKinds(kinds) {}

  // Receives each card the parser completes, in text order.
  std::function<void(const VCardFields& card)> takeCard;
  // Whether the receiver wants a TEL or EMAIL value, as the card would hold
  // it. When set, a card keeps only the values wanted, and a card without
  // any is dropped before anything else of it is decoded. Unset, every
  // card goes to takeCard whole.
  std::function<bool(VCardValueKind kind, std::string_view value)> wants;
  // With `wants`, the kinds it may want a value of: a value of another kind
  // is not even decoded.
  WantedKinds wantedKinds;
};

// The state of reading one stream of text, private to the functions below.
// One parser serves any number of streams in turn and keeps its buffers.
struct VCardParser;
struct VCardParserDeleter {
  // Frees `parser`.
  void operator()(VCardParser* parser) const;
};
using VCardParserPointer = std::unique_ptr<VCardParser, VCardParserDeleter>;

// A parser ready for its first stream.
VCardParserPointer newVCardParser();

// Which lines a parser reads in one go (wholeLineAt of whole_line.h).
enum class WholeLines : unsigned char {
  read,  // every line plain enough: most lines of most files
  none,  // none: every line is read line by line, the reading that the
         // one-go path must agree with, and that tests and fuzzing compare
         // it against
};

// Sets which lines `parser` reads in one go.
void setVCardWholeLines(VCardParser& parser, WholeLines wholeLines);

// What the bytes of a stream are.
enum class VCardStreamBytes : unsigned char {
  asWritten,  // a file's own bytes: UTF-8, or the charset a line names (CHARSET)
  decoded,    // UTF-8 that a Unicode file was decoded into: no line's charset applies
};

// Makes `parser` ready for a new stream of `streamBytes`, dropping what is
// left of the last.
void startVCardStream(VCardParser& parser,
                      VCardStreamBytes streamBytes = VCardStreamBytes::asWritten);

// Whether a chunk is the last of its stream.
enum class EndsStream : unsigned char { no, yes };

// Reads the next `chunk` of the stream, handing each card it completes to
// `sink`; `endsStream` when no more will follow before the finish, which
// lets the last line be read like any other.
void feedVCardStream(VCardParser& parser, std::string_view chunk, const VCardSink& sink,
                     EndsStream endsStream = EndsStream::no);

// Ends the stream, handing to `sink` a card cut off by its end; `parser` is
// then ready for a new stream.
void finishVCardStream(VCardParser& parser, const VCardSink& sink);

// One card as owned values: the contact it describes and its e-mail
// addresses, which the contact does not carry.
struct VCard {
  Contact contact;
  std::vector<std::string> emailAddresses;
};

// `card` copied out of the parser.
VCard copyVCard(const VCardFields& card);

// The cards of the whole `text`, in text order, as owned values.
std::vector<VCard> parseVCards(std::string_view text);

}  // namespace peerdex::contacts_store
