#pragma once

// The result document: the one JSON line every run of peerdex writes.

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

namespace peerdex {

// What was found for one handle; either field may be absent.
struct Enrichment {
  std::optional<std::string> display_name = std::nullopt;
  std::optional<std::string> organization = std::nullopt;

  bool operator==(const Enrichment&) const = default;
};

// Resolved handles, keyed by the handle exactly as the caller gave it.
using Results = std::unordered_map<std::string, Enrichment>;

// The document. An absent field is not written at all.
struct Output {
  std::optional<bool> ok = std::nullopt;
  std::optional<std::string> error = std::nullopt;
  std::optional<std::string> auth_status = std::nullopt;
  std::optional<Results> results = std::nullopt;
};

// The line written when a document cannot be encoded as UTF-8 JSON.
inline constexpr char kEncodeFailedLine[] = "{\"error\":\"encode_failed\"}\n";

// Encodes `output` as one compact JSON line ending in a line feed, or the
// encode-failed line when a text in it is not valid UTF-8.
std::string encodeOutputLine(const Output& output);

// Writes `output` to `stream` (standard output in the tool) as one line.
// Never fails and never ends the process; a failed write goes unnoticed.
void emit(const Output& output, std::FILE* stream = stdout);

}  // namespace peerdex
