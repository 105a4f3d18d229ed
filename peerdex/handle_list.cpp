#include "peerdex/handle_list.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>

#include "text/order_head.h"
#include "text/utf8.h"

namespace peerdex {

namespace {

// Accepts one top-level array of strings and stops the parser at the first
// event that is anything else, so a deeply nested or huge value costs
// nothing beyond the point where it goes wrong.
class HandleArrayReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit HandleArrayReader(std::vector<std::string>& handles) : handles_(handles) {}

  bool start_array(std::size_t /*elements*/) override {
    if (opened_) return false;
    opened_ = true;
    return true;
  }
  bool end_array() override { return true; }
  bool string(string_t& value) override {
    if (!opened_) return false;
    handles_.push_back(std::move(value));
    return true;
  }

  bool null() override { return false; }
  bool boolean(bool /*value*/) override { return false; }
  bool number_integer(number_integer_t /*value*/) override { return false; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return false; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return false; }
  bool binary(binary_t& /*value*/) override { return false; }
  bool start_object(std::size_t /*elements*/) override { return false; }
  bool key(string_t& /*value*/) override { return false; }
  bool end_object() override { return false; }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  std::vector<std::string>& handles_;
  bool opened_ = false;
};

}  // namespace

std::optional<std::vector<std::string>> decodeHandleList(std::string_view argument) {
  // The JSON reader takes a NUL byte for the end of the text and would
  // accept whatever stands behind it. JSON has no raw NUL anywhere.
  if (argument.find('\0') != std::string_view::npos) return std::nullopt;
  if (!velloway::text::isValidUtf8(argument)) return std::nullopt;
  std::vector<std::string> handles;
  HandleArrayReader reader(handles);
  try {
    if (!nlohmann::json::sax_parse(argument, &reader)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;  // not a malformed list: the tool answers that memory ran out
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return handles;
}

std::vector<std::string_view> distinctHandles(std::span<const std::string> handles) {
  // Sorted, not hashed: the list is the caller's, and handles chosen to
  // share a bucket of an unseeded hash would make each look-up cost the
  // list so far. Equal handles sort together, the first in the list first;
  // the first eight bytes decide most comparisons.
  struct Entry {
    uint64_t head;
    std::string_view text;
    size_t position;
  };
  std::vector<Entry> entries;
  entries.reserve(handles.size());
  for (size_t position = 0; position < handles.size(); ++position) {
    entries.push_back({velloway::text::orderHead(handles[position]), handles[position], position});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (const int order = a.text.compare(b.text); order != 0) return order < 0;
    return a.position < b.position;
  });
  std::vector<bool> repeated(handles.size());
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].text == entries[i - 1].text) repeated[entries[i].position] = true;
  }
  std::vector<std::string_view> distinct;
  for (size_t position = 0; position < handles.size(); ++position) {
    if (!repeated[position]) distinct.emplace_back(handles[position]);
  }
  return distinct;
}

}  // namespace peerdex
