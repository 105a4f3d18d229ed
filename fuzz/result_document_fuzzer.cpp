// The result document: for any Output, with texts of any bytes, the encoder
// writes exactly one line. When every text is UTF-8 the line parses back to
// the same values, and is byte for byte what dumping the document as json
// objects gives; otherwise it is exactly the fallback line.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "peerdex/output.h"

namespace {

using peerdex::Enrichment;
using peerdex::Output;
using velloway::fuzz::isValidUtf8;
using velloway::fuzz::require;

std::optional<std::string> maybeText(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeRandomLengthString(96);
}

Output generatedOutput(FuzzedDataProvider& input) {
  Output output;
  if (input.ConsumeBool()) output.ok = input.ConsumeBool();
  output.error = maybeText(input);
  output.auth_status = maybeText(input);
  if (input.ConsumeBool()) {
    output.results.emplace();
    for (int entries = input.ConsumeIntegralInRange(0, 12); entries > 0; --entries) {
      std::string handle = input.ConsumeRandomLengthString(96);
      std::optional<std::string> displayName = maybeText(input);
      output.results->insert_or_assign(std::move(handle),
                                       Enrichment{std::move(displayName), maybeText(input)});
    }
  }
  return output;
}

bool textsAreUtf8(const Output& output) {
  const auto valid = [](const std::optional<std::string>& text) {
    return !text || isValidUtf8(*text);
  };
  if (!valid(output.error) || !valid(output.auth_status)) return false;
  if (!output.results) return true;
  for (const auto& [handle, record] : *output.results) {
    if (!isValidUtf8(handle) || !valid(record.display_name) || !valid(record.organization)) {
      return false;
    }
  }
  return true;
}

// `object` holds the member `name` exactly when `value` is present, equal to it.
template <typename Value>
bool memberMatches(const nlohmann::json& object, const char* name,
                   const std::optional<Value>& value) {
  const auto member = object.find(name);
  if (member == object.end()) return !value;
  return value && *member == nlohmann::json(*value);
}

std::size_t presentCount(std::initializer_list<bool> present) {
  std::size_t count = 0;
  for (const bool p : present) count += p ? 1 : 0;
  return count;
}

nlohmann::json asObjects(const Output& output) {
  nlohmann::json document = nlohmann::json::object();
  if (output.ok) document["ok"] = *output.ok;
  if (output.error) document["error"] = *output.error;
  if (output.auth_status) document["auth_status"] = *output.auth_status;
  if (output.results) {
    document["results"] = nlohmann::json::object();
    for (const auto& [handle, record] : *output.results) {
      nlohmann::json entry = nlohmann::json::object();
      if (record.display_name) entry["display_name"] = *record.display_name;
      if (record.organization) entry["organization"] = *record.organization;
      document["results"][handle] = std::move(entry);
    }
  }
  return document;
}

bool readsBackAs(const nlohmann::json& document, const Output& output) {
  if (!document.is_object()) return false;
  if (document.size() !=
      presentCount({output.ok.has_value(), output.error.has_value(), output.auth_status.has_value(),
                    output.results.has_value()})) {
    return false;
  }
  if (!memberMatches(document, "ok", output.ok) ||
      !memberMatches(document, "error", output.error) ||
      !memberMatches(document, "auth_status", output.auth_status)) {
    return false;
  }
  if (!output.results) return true;
  const nlohmann::json& results = document["results"];
  if (!results.is_object() || results.size() != output.results->size()) return false;
  for (const auto& [handle, record] : *output.results) {
    const auto entry = results.find(handle);
    if (entry == results.end() || !entry->is_object()) return false;
    if (entry->size() !=
            presentCount({record.display_name.has_value(), record.organization.has_value()}) ||
        !memberMatches(*entry, "display_name", record.display_name) ||
        !memberMatches(*entry, "organization", record.organization)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Output output = generatedOutput(input);
  const std::string line = peerdex::encodeOutputLine(output);
  require(!line.empty() && line.find('\n') == line.size() - 1,
          "the document is exactly one line, ending in a line feed");
  if (!textsAreUtf8(output)) {
    require(line == peerdex::kEncodeFailedLine, "a text that is not UTF-8 gives the fallback line");
    return 0;
  }
  const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
  require(readsBackAs(document, output), "the line parses back to the same values");
  require(line == asObjects(output).dump() + "\n",
          "the line is what dumping the document as json objects gives");
  return 0;
}
