// The handle argument: the decoder accepts exactly the texts that are one
// JSON array of strings, and yields those strings in order. A full parse of
// the same bytes is the reference.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "peerdex/handle_list.h"

namespace {

using velloway::fuzz::isValidUtf8;
using velloway::fuzz::require;

// The handle list `bytes` should give, by the argument's rules: UTF-8 text,
// no NUL (the reference parser would take one for the end of the text), one
// JSON array whose elements are all strings.
std::optional<std::vector<std::string>> expectedHandles(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos || !isValidUtf8(bytes)) return std::nullopt;
  const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
  if (!document.is_array()) return std::nullopt;
  std::vector<std::string> handles;
  for (const nlohmann::json& element : document) {
    if (!element.is_string()) return std::nullopt;
    handles.push_back(element.get<std::string>());
  }
  return handles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<std::string>> handles = peerdex::decodeHandleList(bytes);
  const std::optional<std::vector<std::string>> expected = expectedHandles(bytes);
  require(handles.has_value() == expected.has_value(),
          "the argument is accepted exactly when it is one JSON array of strings");
  if (handles) require(*handles == *expected, "the handles are the array's strings, in order");
  return 0;
}
