#include "peerdex/handle_list.h"

#include <gtest/gtest.h>

namespace peerdex {
namespace {

using Handles = std::vector<std::string>;

TEST(DecodeHandleList, AcceptsArraysOfStrings) {
  const std::vector<std::pair<std::string, Handles>> cases = {
      {"[]", {}},
      {" [ ] ", {}},
      {R"(["+1 555 123 4567","a@b.c","","a@b.c"])", {"+1 555 123 4567", "a@b.c", "", "a@b.c"}},
      {R"(["\u00e9\ud83d\ude00\n\"\\\/"])", {"\u00E9\U0001F600\n\"\\/"}},
      {"[\"\u0665\u0665\u0665\"]", {"\u0665\u0665\u0665"}},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(decodeHandleList(argument), expected) << argument;
  }
}

TEST(DecodeHandleList, RefusesEverythingElse) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "{}",
      R"("a")",
      "42",
      "true",
      "null",
      "[null]",
      R"(["a",1])",
      R"(["a",true])",
      R"(["a",["b"]])",
      R"([{"a":"b"}])",
      "[] []",
      "[]x",
      R"(["a",])",
      "[",
      "]",
      R"(["a")",
      R"(["\ud800"])",  // a lone surrogate is no text
      "[\"\xC3\"]",     // bytes that are not UTF-8
      "[\"\xFF\"]",
      "\xEF\xBB\xBF[\"a\"] garbage",
      std::string(100000, '['),
      std::string(100000, '[') + std::string(100000, ']'),
      // A NUL must not end the text early, wherever it stands.
      std::string("[]\0garbage", 10),
      std::string("[\"a\"]\0", 6),
      std::string("\0[]", 3),
  };
  for (const std::string& argument : cases) {
    EXPECT_EQ(decodeHandleList(argument), std::nullopt) << argument.substr(0, 40);
  }
}

TEST(DecodeHandleList, LargeArgumentsAreRead) {
  std::string argument = "[";
  Handles expected;
  while (argument.size() < 128 * 1024 - 32) {
    expected.push_back("+1 555 " + std::to_string(expected.size()));
    argument += (expected.size() > 1 ? ",\"" : "\"") + expected.back() + "\"";
  }
  argument += "]";
  EXPECT_EQ(decodeHandleList(argument), expected);
}

TEST(DistinctHandles, KeepsEachHandleAtItsFirstPlace) {
  using Views = std::vector<std::string_view>;
  const std::string nul("a\0", 2);
  const std::vector<std::pair<Handles, Views>> cases = {
      {{}, {}},
      {{"b", "a", "b", "a", "c"}, {"b", "a", "c"}},
      {{"", "", " "}, {"", " "}},
      // Alike in their first eight bytes, or one the start of another.
      {{"+1 (555) 123-4568", "+1 (555) 123-4567", "+1 (555) 123-4568", "+1 (555)"},
       {"+1 (555) 123-4568", "+1 (555) 123-4567", "+1 (555)"}},
      {{nul, "a", nul, "a"}, {nul, "a"}},
      {{"Ann@example.com", "ann@example.com", " ann@example.com"},
       {"Ann@example.com", "ann@example.com", " ann@example.com"}},
  };
  for (const auto& [handles, distinct] : cases) {
    EXPECT_EQ(distinctHandles(handles), distinct) << handles.size();
  }
  // Each is a view into the list, at its first place.
  const Handles handles = {"x", "y", "x"};
  const Views distinct = distinctHandles(handles);
  ASSERT_EQ(distinct.size(), 2u);
  EXPECT_EQ(distinct[0].data(), handles[0].data());
}

}  // namespace
}  // namespace peerdex
