#include "peerdex/handle_list.h"

#include <new>
#include <nlohmann/json.hpp>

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

}  // namespace peerdex
