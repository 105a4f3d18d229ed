// The keys a store is told a run will ask for (WantedKeys): a card's value
// is wanted exactly when its key is one of them. The filters in front of
// the keys (a keyed hash of an address's ASCII end, a bit per number code)
// may only save a lookup, never lose a value:
//
// - an e-mail address is wanted when its lower-cased form, the key the
//   handle gives, was told, and only then;
// - a number is wanted when its digit key or its last-ten key was told,
//   and only then.
//
// The input is split at NUL bytes: the first piece is the card's value,
// the others the told values, each both an address and a number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/contacts_store/linux/indexing/contact_index.h"
#include "peerdex/contacts_store/linux/indexing/wanted_keys.h"
#include "peerdex/phone_keys/phone_keys.h"
#include "text/white_space.h"

namespace {

namespace cs = peerdex::contacts_store;
namespace keys = peerdex::phone_keys;
using velloway::fuzz::require;

std::vector<std::string_view> pieces(std::string_view bytes) {
  std::vector<std::string_view> split;
  for (size_t at = 0;;) {
    const size_t nul = bytes.find('\0', at);
    split.push_back(bytes.substr(at, nul == std::string_view::npos ? nul : nul - at));
    if (nul == std::string_view::npos) return split;
    at = nul + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> split =
      pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view value = split.front();
  const std::string addressKey =
      cs::emailAddressKey(velloway::text::trimWhitespaceAndNewlines(value));
  const std::string digits = keys::phoneDigitsKey(value);
  const std::optional<std::string> last10 = keys::canonicalLast10(value);

  // Told as the driver tells them: e-mail addresses lower-cased, and for
  // each told value the digits and the last ten of a number too. The
  // card's own keys are told when the input's second piece begins with
  // '+', so that both answers are met.
  cs::ExpectedRequests told;
  bool addressTold = false;
  bool numberTold = false;
  for (size_t i = 1; i < split.size(); ++i) {
    std::string_view piece = split[i];
    if (i == 1 && piece.starts_with('+')) {
      piece.remove_prefix(1);
      told.emailAddresses.push_back(addressKey);
      told.phoneNumbers.push_back(digits);
      if (last10) told.last10Keys.push_back(*last10);
    }
    told.emailAddresses.push_back(cs::emailAddressKey(piece));
    told.phoneNumbers.emplace_back(piece);
    if (const std::optional<std::string> key = keys::canonicalLast10(piece)) {
      told.last10Keys.push_back(*key);
    }
  }
  for (const std::string& key : told.emailAddresses) {
    addressTold = addressTold || (!key.empty() && key == addressKey);
  }
  for (const std::string& number : told.phoneNumbers) {
    numberTold = numberTold || (!digits.empty() && keys::phoneDigitsKey(number) == digits);
  }
  for (const std::string& key : told.last10Keys)
    numberTold = numberTold || (last10 && key == *last10);

  const cs::WantedKeys wanted = cs::wantedKeysOf(told);
  std::string scratch;
  require(cs::wantsEmailAddress(wanted, value, scratch) == addressTold,
          "an address is wanted exactly when its lower-cased form was told");
  require(cs::wantsPhoneNumber(wanted, value) == numberTold,
          "a number is wanted exactly when its digits or its last ten were told");
  return 0;
}
