#include "run/content_sum.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace qx {
namespace {

// The library's own value for the empty input: the checksum is XXH3-64 and
// no hand-made one, so other tools can check a report's sums.
TEST(ContentSumTest, IsXxh3OfTheBytesWithTheirSize) {
  EXPECT_EQ(contentSum(""), (ContentSum{0, 0x2D06800538D394C2ULL}));
  EXPECT_EQ(contentSum("abc\r\n").size, 5u);
  EXPECT_NE(contentSum("abc\r\n"), contentSum("abc\n"));
  EXPECT_NE(contentSum(std::string_view("a\0b", 3)), contentSum("a"));
}

TEST(ContentSumTest, HashTextReadsBackAndRefusesAnythingElse) {
  for (const uint64_t hash : {uint64_t{0}, uint64_t{0x2D06800538D394C2ULL}, ~uint64_t{0}}) {
    EXPECT_EQ(hashFromText(hashText(hash)), hash);
  }
  EXPECT_EQ(hashText(0xabcULL), "0000000000000abc");
  for (const char* bad : {"", "abc", "0000000000000ABC", "000000000000000g", "00000000000000000"}) {
    EXPECT_EQ(hashFromText(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qx
