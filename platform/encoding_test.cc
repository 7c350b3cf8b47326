#include "platform/encoding.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(EncodingTest, RoundTripsChineseText) {
  const std::string g = gbk("文本_分割");
  EXPECT_EQ(g, "\xCE\xC4\xB1\xBE_\xB7\xD6\xB8\xEE");
  EXPECT_EQ(gbkToUtf8(g), "文本_分割");
  EXPECT_EQ(gbk("abc"), "abc");
  EXPECT_EQ(gbk("€"), "\x80");  // code page 936, not strict GB2312
}

TEST(EncodingTest, ReportsWhatHasNoForm) {
  EXPECT_EQ(utf8ToGbk("\xF0\x9F\x98\x80"), std::nullopt);  // an emoji has no GBK form
  EXPECT_EQ(utf8ToGbk("\xFF"), std::nullopt);              // not UTF-8 at all
  EXPECT_EQ(gbkToUtf8("\x81"), std::nullopt);              // lead byte without its second byte
}

TEST(EncodingTest, LossyFormsEscapeInvalidBytesAndKeepTheRest) {
  EXPECT_EQ(gbkToUtf8Lossy("a\xFF"
                           "b\xCE\xC4"),
            "a\\xFFb文");
  EXPECT_EQ(gbkToUtf8Lossy("ab\x81"), "ab\\x81");
  EXPECT_EQ(sanitizeUtf8("ok/文件"), "ok/文件");
  EXPECT_EQ(sanitizeUtf8("bad\xC4\xE3name"), "bad\\xC4\\xE3name");
}

}  // namespace
}  // namespace qx
