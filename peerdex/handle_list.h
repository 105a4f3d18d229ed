#pragma once

// The handle argument: a JSON array of strings, one handle each.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peerdex {

// Decodes `argument` (UTF-8 JSON text) into the handle list, in order and
// with duplicates kept. Absent when the bytes are not valid UTF-8, hold a
// NUL byte, or are not exactly one JSON array whose elements are all strings.
std::optional<std::vector<std::string>> decodeHandleList(std::string_view argument);

// The handles of `handles` that no handle before them equals, in list
// order, each a view into `handles`.
std::vector<std::string_view> distinctHandles(std::span<const std::string> handles);

}  // namespace peerdex
