#include "text/order_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloway::text {
namespace {

// Where two heads differ, their texts order byte-wise as the heads do, and
// a head read in one load is the head read a byte at a time: texts shorter
// and longer than eight bytes, bytes above 0x7F among them.
TEST(OrderHead, OrdersAsTheBytesDo) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "ab",
                                          "abcdefg",
                                          "abcdefgh",
                                          "abcdefghi",
                                          "abcdefgz",
                                          "abcdefh",
                                          "b",
                                          "\x7F",
                                          "\x80",
                                          "\xFF",
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                          std::string("a\0z", 3),
                                          std::string("a\0", 2),
                                          "12345678",
                                          "123456789",
                                          "2079460958"};
  constexpr uint64_t kEmpty = orderHead("");
  static_assert(kEmpty == 0 && orderHead("abcdefghi") == 0x6162'6364'6566'6768);
  for (const std::string& a : texts) {
    uint64_t byByte = 0;
    for (size_t i = 0; i < 8; ++i) {
      byByte = byByte << 8 | (i < a.size() ? static_cast<unsigned char>(a[i]) : 0U);
    }
    EXPECT_EQ(orderHead(a), byByte) << a;
    for (const std::string& b : texts) {
      if (orderHead(a) != orderHead(b)) {
        EXPECT_EQ(orderHead(a) < orderHead(b), a < b) << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace velloway::text
