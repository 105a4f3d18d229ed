#include "peerdex/contacts_store/linux/walk/book_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace peerdex::contacts_store {
namespace {

TEST(PathInside, OnlyTheFolderAndWhatLiesBelowIt) {
  struct Case {
    const char* folder;
    const char* path;
    std::optional<std::string> inside;
  };
  const Case cases[] = {
      {"/home/u/book", "/home/u/book", ""},
      {"/home/u/book", "/home/u/book/a.vcf", "a.vcf"},
      {"/home/u/book", "/home/u/book/sub/a.vcf", "sub/a.vcf"},
      {"/home/u/book", "/home/u/book2/a.vcf", std::nullopt},  // a sibling sharing its name's start
      {"/home/u/book", "/home/u/bookkeeping", std::nullopt},
      {"/home/u/book", "/home/u", std::nullopt},
      {"/home/u/book", "/etc/passwd", std::nullopt},
      {"/", "/etc/passwd", "etc/passwd"},
      {"/", "/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathInside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
  }
}

TEST(ClimbOf, TheHighestFolderALinkTextReaches) {
  struct Case {
    const char* text;
    std::optional<size_t> climb;
  };
  const Case cases[] = {
      {"a.vcf", 0},          {"./a.vcf", 0},
      {"sub/a.vcf", 0},      {"../a.vcf", 1},
      {"../../x/a.vcf", 2},  {"a/../../x", 1},
      {"a/b/../../../x", 1}, {"..//..///x", 2},
      {"x/..", 0},           {"/etc/passwd", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(climbOf(c.text), c.climb) << c.text;
}

}  // namespace
}  // namespace peerdex::contacts_store
