#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// The quick look must refuse every sequence the converters refuse: what it
// lets through is passed on as UTF-8 unchanged.
TEST(EncodingTest, ValidUtf8IsWhatTheConvertersTake) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain/ascii", true},
      {"\xE6\x96\x87\xE4\xBB\xB6", true},  // 文件
      {"\xF0\x9F\x98\x80", true},          // an emoji, four bytes
      {"\xC2\x80", true},                  // the first two-byte character
      {"\xEF\xBF\xBF", true},              // the last of the BMP
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC0\x80", false},                 // overlong NUL
      {"\xC1\xBF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong three-byte
      {"\xF0\x80\x80\xAF", false},         // overlong four-byte
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE6\x96", false},  // cut short at the end
      {"\xE6\x96"
       "a",
       false},              // cut short inside
      {"\x80", false},      // a continuation alone
      {"\xC4\xE3", false},  // GBK
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    // What it lets through, the system's converter takes (UTF-16 has a form
    // for every character); it may refuse more (glibc takes code points above
    // U+10FFFF), which only sends those to the converter.
    if (c.valid) {
      EXPECT_TRUE(transcode(c.bytes, Charset::kUtf8, Charset::kUtf16Le).has_value());
      EXPECT_EQ(sanitizeUtf8(c.bytes), c.bytes);
    }
  }
}

}  // namespace
}  // namespace qx
