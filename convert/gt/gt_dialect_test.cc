/*
 * Checks the GT脚本 dialect through the shared test helpers: convertLine runs one line through the
 * kGt converter, convertUtf8 converts a whole UTF-8 script, and markSplitResultNames is called
 * directly on GBK text. Each table pairs an input line with its expected output. The outputs show
 * that a rewritten line ends with a space after its arguments, that text after ';' is left as it
 * is, and that only the first occurrence on a line is converted. Converting a converted script a
 * second time yields an empty text, meaning no rule changed anything.
 */
#include "convert/gt/gt_dialect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/test_util.h"
#include "platform/encoding.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

// Converts one UTF-8 line with the GT rules and returns the line as they leave it.
std::string gt(const std::string& line) {
  return convertLine(Dialect::kGt, line);
}

// A lower-case "s$分割文本4" gains the "_" and comes out as "S$"; one already followed by "_" keeps
// its own case; two names written back to back each gain one "_".
TEST(GtConverterTest, MarkSplitResultNames) {
  const LineCase cases[] = {
      {"mov S$甲 S$分割文本1", "mov S$甲 S$分割文本_1"},
      {";S$分割文本2", ";S$分割文本_2"},
      {"S$分割文本_3", "S$分割文本_3"},
      {"s$分割文本4", "S$分割文本_4"},
      {"s$分割文本_4", "s$分割文本_4"},
      {"x S$分割文本", "x S$分割文本_"},
      {"S$分割文本S$分割文本", "S$分割文本_S$分割文本_"},
      {"", ""},
  };
  // Each input is encoded to GBK, marked, then decoded back so that it compares with the UTF-8
  // expectation.
  for (const auto& c : cases) EXPECT_EQ(*gbkToUtf8(markSplitResultNames(gbk(c.in))), c.out) << c.in;

  // Linear in the text: many thousands of names in one text.
  std::string many;
  std::string marked;
  for (int i = 0; i < 50000; ++i) {
    many += "S$分割文本1 ";
    marked += "S$分割文本_1 ";
  }
  // The comparison stays in GBK, so it checks only the marking, on 50000 names.
  EXPECT_EQ(markSplitResultNames(gbk(many)), gbk(marked));
}

// Marking a split name is no change on its own: a script whose only command is behind ';' gives an
// empty text. One real rename brings out the whole text, with the other line's name marked too.
TEST(GtConverterTest, MarkedNamesAreDroppedWhenNoRuleChangesAnything) {
  EXPECT_EQ(convertUtf8(Dialect::kGt, ";文本_分割 a b\r\nmov S$甲 S$分割文本1\r\n").text, "");
  EXPECT_EQ(convertUtf8(Dialect::kGt, "文件_复制 a b\r\nmov S$甲 S$分割文本1\r\n").text,
            "QXCopyFile a b \r\nmov S$甲 S$分割文本_1\r\n");
}

// 其他_嘲讽 keeps only its first argument, 吸星大法 all but its first, and 取随机数 none. A run of spaces
// yields one empty-free argument list, and a keyword after ';' or a second time on a line stays as
// it is.
TEST(GtConverterTest, CommandRenames) {
  const LineCase cases[] = {
      {"其他_嘲讽 5 10", "QXDoTaunt 5 "},
      {"其他_嘲讽 ;c", "QXDoTaunt ;c"},
      {"其他_嘲讽", "其他_嘲讽"},
      {"其他_吸星大法 3 100 ;拉怪", "QXMoveMonsters 100 ;拉怪"},
      {"其他_吸星大法 3", "QXMoveMonsters "},
      {"其他_取随机数 100 N1", "QXRandomEx "},
      {"其他_取随机数100", "QXRandomEx "},
      {"文件_复制 a.txt b.txt", "QXCopyFile a.txt b.txt "},
      {"文件_复制 a.txt  b.txt", "QXCopyFile a.txt b.txt "},
      {";文件_复制 a b", ";文件_复制 a b"},
      {"复制 1 ;文件_复制 a b", "复制 1 ;文件_复制 a b"},
      {"文件_复制 a b 文件_复制 c d", "QXCopyFile a b 文件_复制 c d "},
      {"  文件_复制 a b", "  QXCopyFile a b "},
      {"QXCopyFile a b", "QXCopyFile a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(gt(c.in), c.out) << c.in;
}

// The keyword needs no space after it: in "文本_分割X a b" the X becomes the first argument and swaps
// with a. A split name among the later arguments is also marked.
TEST(GtConverterTest, TextSplit) {
  const LineCase cases[] = {
      {"文本_分割 <$STR(S$原文)> | ;拆分", "QXExtractString | <$STR(S$原文)> S$分割文本 ;拆分"},
      {"文本_分割 a , b c", "QXExtractString , a S$分割文本 b c "},
      {"文本_分割 a", "QXExtractString "},
      {"文本_分割", "QXExtractString "},
      {"文本_分割X a b", "QXExtractString a X S$分割文本 b "},
      {"文本_分割 a , S$分割文本1", "QXExtractString , a S$分割文本 S$分割文本_1 "},
  };
  for (const auto& c : cases) EXPECT_EQ(gt(c.in), c.out) << c.in;
}

// Variables match in any letter case, only the first of two equal ones is renamed, and one after
// ';' stays even in mid-line.
TEST(GtConverterTest, VariableAndLabelRenames) {
  const LineCase cases[] = {
      {"坐标:<$TARGETCRET_X>,<$TARGETCRET_Y>", "坐标:<$QXTARGETX> ,<$QXTARGETY> "},
      {"血量:<$TARGETCRET_HP>/<$TARGETCRET_MAXHP> ;提示",
       "血量:<$QXTARGETHP> /<$QXTARGETMAXHP> ;提示"},
      {"<$TARGETCRET_X> <$TARGETCRET_X>", "<$QXTARGETX> <$TARGETCRET_X> "},
      {"<$targetcret_hp>", "<$QXTARGETHP> "},
      {";<$TARGETCRET_X>", ";<$TARGETCRET_X>"},
      {"a;<$TARGETCRET_X>", "a;<$TARGETCRET_X>"},
      {"[@触发_下属_物理攻击]", "[@QXSLAVEATTACK] "},
      {"[@触发_下属_魔法攻击] ;宝宝", "[@QXSLAVEMAGICATTACK] ;宝宝"},
      {"[@触发_下属_被物理攻击]", "[@QXSLAVESTRUCK] "},
      {"[@触发_下属_被魔法攻击]", "[@QXSLAVEMAGICSTRUCK] "},
      {"<$QXTARGETX> [@QXSLAVEATTACK] ", "<$QXTARGETX> [@QXSLAVEATTACK] "},
  };
  for (const auto& c : cases) EXPECT_EQ(gt(c.in), c.out) << c.in;
}

// Here the variable rename runs first: "<$TARGETCRET_X>,1 2" becomes "<$QXTARGETX> ,1 2", whose
// first argument "<$QXTARGETX>" is all that 其他_嘲讽 keeps. In the script, the relative ".\\a.ini" is
// written under the full path shown.
TEST(GtConverterTest, DriverOrderAndSecondConversion) {
  // Variables are renamed before the commands that carry them.
  EXPECT_EQ(gt("其他_嘲讽 <$TARGETCRET_X>,1 2"), "QXDoTaunt <$QXTARGETX> ");
  const std::string script =
      "[@触发_下属_物理攻击]\r\n其他_嘲讽 5 10\r\n文本_分割 a | S$分割文本1\r\n"
      "文本_读配置项 .\\a.ini 段 键 值\r\n<$TARGETCRET_HP>\r\n";
  const auto first = convertUtf8(Dialect::kGt, script);
  EXPECT_EQ(first.text,
            "[@QXSLAVEATTACK] \r\nQXDoTaunt 5 \r\nQXExtractString | a S$分割文本 S$分割文本_1 \r\n"
            "QXReadConfigFileItem D:\\服务端\\Envir\\脚本\\a.ini 段 键 值 \r\n<$QXTARGETHP> \r\n");
  EXPECT_EQ(convertUtf8(Dialect::kGt, first.text).text, "");
}

}  // namespace
}  // namespace qx
