#pragma once

// Texts packed one after another in one buffer, each after its length
// (LEB128): a list that costs its bytes and a byte or two per text, with no
// string, view or offset of its own for any text.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace velloway::text {

// Appends `length` to `packed` as LEB128.
void appendPackedLength(std::string& packed, size_t length);

// Takes a length that appendPackedLength wrote off the front of `packed`.
size_t takePackedLength(std::string_view& packed);

// Appends `text`, after its length, to the packed list `packed`.
void appendPackedText(std::string& packed, std::string_view text);

// Takes the first text off the front of the packed list `packed`, which
// must not be empty.
std::string_view takePackedText(std::string_view& packed);

// The texts of a packed list, in order, as views into it:
// for (std::string_view text : PackedTexts{bytes}).
struct PackedTexts {
  std::string_view bytes;

  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(std::string_view rest) : rest_(rest) { ++*this; }
    std::string_view operator*() const { return text_; }
    Iterator& operator++() {
      done_ = rest_.empty();
      if (!done_) text_ = takePackedText(rest_);
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t /*end*/) const { return done_; }

   private:
    std::string_view rest_;
    std::string_view text_;
    bool done_ = true;
  };

  Iterator begin() const { return Iterator(bytes); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return bytes.empty(); }
};

}  // namespace velloway::text
