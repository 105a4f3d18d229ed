// Where memory runs out, the code must not carry on with a fallback that
// answers as if the input were other (a handle list taken for malformed, a
// text never lower-cased): it throws, and the tool answers that memory ran
// out. Each ICU service is first used here while ICU has no memory, so
// nothing of it is cached yet.

#include <gtest/gtest.h>

#include "peerdex/handle_list.h"
#include "peerdex/output.h"
#include "tests/support/failing_memory.h"
#include "text/unicode_text.h"
#include "text/white_space.h"

namespace peerdex {
namespace {

using velloway::testing::Allocator;
using velloway::testing::endsOutOfMemory;

TEST(OutOfMemory, IsNeverTakenForAnotherAnswer) {
  ASSERT_TRUE(velloway::testing::routeIcuAllocations());
  EXPECT_TRUE(endsOutOfMemory(Allocator::cxx, [] { decodeHandleList(R"(["a@b.c","555"])"); }));
  {
    // White space needs no memory of ICU's (its property tables): it trims
    // as ever while ICU has none.
    const velloway::testing::MemoryRunsOut noMemory(Allocator::icu);
    EXPECT_EQ(velloway::text::trimWhitespaceAndNewlines("\u3000Ada\u3000"), "Ada");
  }
  EXPECT_TRUE(endsOutOfMemory(Allocator::icu, [] { velloway::text::lowercased("\u00C0DA"); }));
  // With memory, the same calls answer.
  EXPECT_EQ(decodeHandleList(R"(["a@b.c","555"])"), (std::vector<std::string>{"a@b.c", "555"}));
  EXPECT_EQ(velloway::text::lowercased("\u00C0DA"), "\u00E0da");
}

TEST(OutOfMemory, WhileTheDocumentIsEncodedIsNoEncodingFailure) {
  // The document's text (about 90 KB) no longer fits, though the short
  // encode-failed line would: that line would claim that the document
  // cannot be encoded. (The writer's own bookkeeping, some 32 KB, still
  // fits: its destructor allocates, and must not fail here.)
  constexpr size_t kFailsFrom = size_t{64} * 1024;
  Output output{.ok = true, .auth_status = "authorized", .results = Results{}};
  for (int i = 0; i < 2000; ++i) {
    output.results->emplace("555" + std::to_string(1000000 + i), Enrichment{"Person"});
  }
  EXPECT_TRUE(endsOutOfMemory(
      Allocator::cxx, [&] { encodeOutputLine(output); }, kFailsFrom));
  EXPECT_GT(encodeOutputLine(output).size(), kFailsFrom);  // with memory, the document
}

}  // namespace
}  // namespace peerdex
