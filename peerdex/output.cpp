#include "peerdex/output.h"

#include <nlohmann/json.hpp>

namespace peerdex {

namespace {

nlohmann::json enrichmentJson(const Enrichment& record) {
  nlohmann::json object = nlohmann::json::object();
  if (record.display_name) object["display_name"] = *record.display_name;
  if (record.organization) object["organization"] = *record.organization;
  return object;
}

nlohmann::json outputJson(const Output& output) {
  nlohmann::json document = nlohmann::json::object();
  if (output.ok) document["ok"] = *output.ok;
  if (output.error) document["error"] = *output.error;
  if (output.auth_status) document["auth_status"] = *output.auth_status;
  if (output.results) {
    nlohmann::json results = nlohmann::json::object();
    for (const auto& [handle, record] : *output.results) results[handle] = enrichmentJson(record);
    document["results"] = std::move(results);
  }
  return document;
}

}  // namespace

std::string encodeOutputLine(const Output& output) {
  try {
    // A fresh writer with default settings: compact, and strict about UTF-8,
    // so a text that is not valid UTF-8 fails the encoding as a whole.
    std::string line = outputJson(output).dump();
    line += '\n';
    return line;
  } catch (const nlohmann::json::exception&) {
    return kEncodeFailedLine;
  } catch (const std::bad_alloc&) {
    return kEncodeFailedLine;
  }
}

void emit(const Output& output, std::FILE* stream) {
  const std::string line = encodeOutputLine(output);
  // A failed write has nowhere to be reported and changes nothing.
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stream));
}

}  // namespace peerdex
