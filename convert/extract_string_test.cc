#include "convert/extract_string.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "convert/test_util.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

// Both dialects that have the split command convert it the same way.
TEST(ExtractStringTest, LineCasesInEspAndJixian) {
  const LineCase cases[] = {
      {"  ExtractString <$STR(S$原文)> | S$甲 S$乙 ;拆分",
       "  QXExtractString <$STR(S$原文)> | S$分割结果数组1\r\n"
       "mov S$甲 <$STR(S$分割结果数组1_1)>\r\nmov S$乙 <$STR(S$分割结果数组1_2)>"},
      {"ExtractString a ,", "QXExtractString a , S$分割结果数组1"},
      {"ExtractString a , S$甲 S$乙 S$丙",
       "QXExtractString a , S$分割结果数组1\r\nmov S$甲 <$STR(S$分割结果数组1_1)>\r\n"
       "mov S$乙 <$STR(S$分割结果数组1_2)>\r\nmov S$丙 <$STR(S$分割结果数组1_3)>"},
      {"QXExtractString a , S$分割结果数组1", "QXExtractString a , S$分割结果数组1"},
      {";ExtractString a , S$甲", ";ExtractString a , S$甲"},
      {"extractstring a , S$甲",
       "QXExtractString a , S$分割结果数组1\r\nmov S$甲 <$STR(S$分割结果数组1_1)>"},
      {"ExtractString a , S$甲 ;x",
       "QXExtractString a , S$分割结果数组1\r\nmov S$甲 <$STR(S$分割结果数组1_1)>"},
  };
  for (Dialect d : {Dialect::kEsp, Dialect::kJixian}) {
    for (const auto& c : cases) EXPECT_EQ(convertLine(d, c.in), c.out) << c.in;
  }
}

TEST(ExtractStringTest, CountsCommandsPerFileAndReportsShortOnes) {
  // A command with one argument stays as it is, but uses up a number and
  // still makes the file count as changed.
  EXPECT_EQ(convertUtf8(Dialect::kEsp, "ExtractString a").text, "ExtractString a\r\n");
  EXPECT_EQ(convertUtf8(Dialect::kEsp,
                        "ExtractString a\r\nExtractString b , S$x\r\nExtractString c | S$y")
                .text,
            "ExtractString a\r\nQXExtractString b , S$分割结果数组2\r\nmov S$x "
            "<$STR(S$分割结果数组2_1)>\r\n"
            "QXExtractString c | S$分割结果数组3\r\nmov S$y <$STR(S$分割结果数组3_1)>\r\n");
}

TEST(ExtractStringTest, InsertedLinesAreSeenByLaterRulesAndVisitedThemselves) {
  // The ESP variable renames run after the split: an inserted line holding a
  // variable name is renamed too.
  EXPECT_EQ(convertLine(Dialect::kEsp, "ExtractString a , <$PKPOWER>"),
            "QXExtractString a , S$分割结果数组1\r\nmov <$QXPKPOWER> <$STR(S$分割结果数组1_1)> ");
  // An assignment line that itself holds the keyword is visited by the same walk.
  EXPECT_EQ(convertLine(Dialect::kEsp, "ExtractString a , xExtractString"),
            "QXExtractString a , S$分割结果数组1\r\nmov xExtractString <$STR(S$分割结果数组1_1)>");
  EXPECT_EQ(
      convertUtf8(Dialect::kEsp, "ExtractString a , xExtractString\r\nExtractString b , y").text,
      "QXExtractString a , S$分割结果数组1\r\nmov xExtractString <$STR(S$分割结果数组1_1)>\r\n"
      "QXExtractString b , S$分割结果数组3\r\nmov y <$STR(S$分割结果数组3_1)>\r\n");
}

TEST(ExtractStringTest, ManyCommandsInALongFile) {
  std::string script;
  std::string expected;
  for (int i = 1; i <= 2000; ++i) {
    script += "ExtractString t , a b\r\n";
    const std::string n = std::to_string(i);
    expected += "QXExtractString t , S$分割结果数组" + n + "\r\nmov a <$STR(S$分割结果数组" + n +
                "_1)>\r\nmov b <$STR(S$分割结果数组" + n + "_2)>\r\n";
  }
  EXPECT_EQ(convertUtf8(Dialect::kJixian, script).text, expected);
}

}  // namespace
}  // namespace qx
