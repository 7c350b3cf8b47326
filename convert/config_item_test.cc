/*
 * Tests the configuration item rules by converting whole lines in the ESP, 极限 and GT dialects.
 * Each command is renamed to its QX form, a relative first argument is resolved against the
 * script's folder, and the fourth argument is unwrapped only for ESP and 极限. An unresolvable path
 * is logged and its line is kept. Each path written for a relative name is noted with the index of
 * its line in the converted script. resolvePathAgainst is also tested directly.
 */
#include "convert/config_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/test_util.h"
#include "platform/encoding.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

// The expected paths show the script in D:\服务端\Envir\脚本: ".\" resolves there and "..\" resolves in
// Envir. Every argument is followed by one space, so a line without a comment ends in a space.
TEST(ConfigItemTest, EspAndJixianResolveFirstAndUnwrapFourthArgument) {
  // Unwrapping removes "<$STR(" and ")>" separately and with exact case, so a lowercase "<$str("
  // stays while its ")>" goes. The keyword itself matches in any case, and lines already prefixed
  // with QX or behind a ";" come out unchanged.
  const LineCase cases[] = {
      {"ReadConfigFileItem ..\\cfg.ini 设置 次数 <$STR(S$次数)> ;读",
       "QXReadConfigFileItem D:\\服务端\\Envir\\cfg.ini 设置 次数 S$次数 ;读"},
      {"ReadConfigFileItem .\\a.ini s k v",
       "QXReadConfigFileItem D:\\服务端\\Envir\\脚本\\a.ini s k v "},
      {"WriteConfigFileItem D:\\cfg\\a.ini s k <$STR(S$值)>",
       "QXWriteConfigFileItem D:\\cfg\\a.ini s k S$值 "},
      {"ReadConfigFileItem cfg\\a.ini s k v", "QXReadConfigFileItem cfg\\a.ini s k v "},
      {"WriteConfigFileItem a s k <$str(S$值)>", "QXWriteConfigFileItem a s k <$str(S$值 "},
      {"ReadConfigFileItem a s k v <$STR(e)> f", "QXReadConfigFileItem a s k v <$STR(e)> f "},
      {"ReadConfigFileItem a s", "QXReadConfigFileItem a s "},
      {"QXReadConfigFileItem .\\a.ini s k v", "QXReadConfigFileItem .\\a.ini s k v"},
      {";ReadConfigFileItem ..\\a.ini s k v", ";ReadConfigFileItem ..\\a.ini s k v"},
      {"readconfigfileitem .\\a.ini", "QXReadConfigFileItem D:\\服务端\\Envir\\脚本\\a.ini "},
      {"  WriteConfigFileItem ;c", "  QXWriteConfigFileItem ;c"},  // no argument: bare rename
  };
  // ESP and 极限 must give the same output for every case.
  for (Dialect d : {Dialect::kEsp, Dialect::kJixian}) {
    for (const auto& c : cases) EXPECT_EQ(convertLine(d, c.in), c.out) << c.in;
  }
}

TEST(ConfigItemTest, GtRenamesResolvesAndKeepsFourthArgument) {
  // GT's own command names become the QX commands, and the fourth argument is kept whole, "<$STR("
  // included. A line already prefixed with QX gains a second prefix.
  const LineCase cases[] = {
      {"文本_读配置项 ..\\数据\\数据.txt 段 键 S$值",
       "QXReadConfigFileItem D:\\服务端\\Envir\\数据\\数据.txt 段 键 S$值 "},
      {"文本_写配置项 .\\a.ini 段 键 值 ;保存",
       "QXWriteConfigFileItem D:\\服务端\\Envir\\脚本\\a.ini 段 键 值 ;保存"},
      {"文本_读配置项 D:\\cfg.ini 段 键 S$值", "QXReadConfigFileItem D:\\cfg.ini 段 键 S$值 "},
      {"文本_写配置项 a 段 键 <$STR(S$值)>", "QXWriteConfigFileItem a 段 键 <$STR(S$值)> "},
      {";文本_写配置项 .\\a.ini 段 键 值", ";文本_写配置项 .\\a.ini 段 键 值"},
      {"QX文本_读配置项 a", "QXQXReadConfigFileItem a "},  // GT rules have no guard
      {"文本_读配置项 ", "QXReadConfigFileItem "},
  };
  for (const auto& c : cases) EXPECT_EQ(convertLine(Dialect::kGt, c.in), c.out) << c.in;
}

// The bad line is followed by another, so that a line is left after it.
TEST(ConfigItemTest, UnresolvablePathLogsKeepsLineAndStillReportsChange) {
  struct Case {
    Dialect dialect;
    std::string line;
    std::string message;
  } cases[] = {
      {Dialect::kEsp, "ReadConfigFileItem .\\ s k v",
       "错误: 文件b.txt的 ReadConfigFileItem 定位绝对路径出错\r\n"},
      {Dialect::kEsp, "WriteConfigFileItem .\\ s k v",
       "错误:文件b.txt的 WriteConfigFileItem 定位绝对路径出错\r\n"},
      {Dialect::kJixian, "ReadConfigFileItem .\\",
       "错误: 文件b.txt的 ReadConfigFileItem 定位绝对路径出错\r\n"},
      {Dialect::kGt, "文本_读配置项 .\\ 段",
       "错误：文件 b.txt的 ReadConfigFileItem 定位绝对路径出错\r\n"},
      {Dialect::kGt, "文本_写配置项 .\\ 段",
       "错误：文件 b.txt的 WriteConfigFileItem 定位绝对路径出错\r\n"},
  };
  // With the path "b.txt" there is no folder, so ".\" resolves to an empty path, which counts as
  // unresolvable. The change is still reported, so the text is joined, and the last line "next"
  // takes the CR LF of the line before it.
  for (const auto& c : cases) {
    const auto result = convertUtf8(c.dialect, c.line + "\r\nnext", "b.txt");
    EXPECT_EQ(result.text, c.line + "\r\nnext\r\n");  // joined and written back unchanged
    ASSERT_EQ(result.log.size(), 1u) << c.line;
    EXPECT_EQ(result.log[0], c.message);
  }
}

TEST(ConfigItemTest, ArgumentlessCommandDoesNotInheritAnEarlierLine) {
  // A failed line before an argument-less one does not leave the latter unchanged.
  const auto bare =
      convertUtf8(Dialect::kEsp, "ReadConfigFileItem .\\ s\r\nReadConfigFileItem ;c", "b.txt");
  // The LF-less last line again takes the CR LF of the line before it when joined.
  EXPECT_EQ(bare.text, "ReadConfigFileItem .\\ s\r\nQXReadConfigFileItem ;c\r\n");
  EXPECT_EQ(bare.log.size(), 1u);
}

// The paths written for relative names are noted with the index of their line
// in the converted script, also when a rule inserted lines before them; the
// others (absolute, unresolvable, made of a variable, guarded) are not.
TEST(ConfigItemTest, NotesPathsResolvedFromRelativeNamesWithTheirConvertedLine) {
  struct Case {
    Dialect dialect;
    std::string read;
    std::string write;
    std::string split;  // a command that gains two assignment lines, or none
  } cases[] = {
      {Dialect::kEsp, "ReadConfigFileItem", "WriteConfigFileItem", "ExtractString a , S$甲 S$乙"},
      {Dialect::kJixian, "ReadConfigFileItem", "WriteConfigFileItem",
       "ExtractString a , S$甲 S$乙"},
      {Dialect::kGt, "文本_读配置项", "文本_写配置项", "文本_分割 a b"},
  };
  for (const auto& c : cases) {
    // The script's lines are, by index: 0 the split command, 1 a relative write, 2 an absolute
    // read, 3 a read whose path holds a variable, 4 a bare ".\", 5 a line already prefixed with
    // QX, and 6 a relative read ending in LF alone.
    const std::string script = c.split + "\r\n" + c.write + " ..\\w.ini s k v\r\n" + c.read +
                               " D:\\abs.ini s\r\n" + c.read + " .\\<$USERNAME>.ini s\r\n" +
                               c.read + " .\\ s\r\nQX" + c.read + " .\\q.ini s\r\n" + c.read +
                               " .\\r.ini s\n";
    auto converter = makeConverter(c.dialect, {});
    const Text out = converter->convert(gbk(script), gbk(test::kScriptPath));
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
      const size_t end = out.find('\n', start);
      lines.push_back(*gbkToUtf8(out.substr(start, end - start)));
      start = end + 1;
    }
    std::vector<std::string> noted;  // name, access and path
    for (const ResolvedConfigPath& p : converter->resolvedConfigPaths()) {
      // The noted index must fall within the converted lines, and that line must hold the written
      // path right after the command name, so the index counts lines of the output, not of the
      // input.
      ASSERT_LT(p.line, lines.size());
      // The line holds the path written, right after the command.
      EXPECT_NE(lines[p.line].find("ConfigFileItem " + *gbkToUtf8(p.path) + " "), std::string::npos)
          << lines[p.line];
      noted.push_back(*gbkToUtf8(p.name) + (p.access == ConfigAccess::kWrite ? " w " : " r ") +
                      *gbkToUtf8(p.path));
    }
    // ESP and 极限 turn the split command into three lines, so every later line moves down by two.
    // The write line at index 1 is expected at 3 there and at 1 in GT.
    const size_t inserted = c.dialect == Dialect::kGt ? 0 : 2;
    // With this script's folder, a bare ".\" resolves to that folder with its trailing backslash
    // and is noted. The absolute, variable and prefixed lines are not noted, except that GT
    // converts the prefixed line.
    std::vector<std::string> expected = {"..\\w.ini w D:\\服务端\\Envir\\w.ini",
                                         ".\\ r D:\\服务端\\Envir\\脚本\\",
                                         ".\\r.ini r D:\\服务端\\Envir\\脚本\\r.ini"};
    if (c.dialect == Dialect::kGt) {
      // GT has no guard: its QX-prefixed line is converted too.
      expected.insert(expected.begin() + 1, ".\\q.ini r D:\\服务端\\Envir\\脚本\\q.ini");
    }
    // The order of the notes is not checked, so both lists are sorted before they are compared.
    std::sort(noted.begin(), noted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(noted, expected) << c.read;
    for (const ResolvedConfigPath& p : converter->resolvedConfigPaths()) {
      if (p.access == ConfigAccess::kWrite) {
        EXPECT_EQ(p.line, 1 + inserted);
      } else if (*gbkToUtf8(p.name) == ".\\r.ini") {
        // The r.ini line ends in LF alone and still keeps its index, 6 plus the lines inserted
        // before it.
        EXPECT_EQ(p.line, 6 + inserted);
      }
    }
  }
}

TEST(ConfigItemTest, ResolvesAgainstAnyPath) {
  EXPECT_EQ(resolvePathAgainst(gbk("D:\\服务端\\Envir\\甲\\x.txt"), gbk("..\\乙\\a.ini")),
            gbk("D:\\服务端\\Envir\\乙\\a.ini"));
  EXPECT_EQ(resolvePathAgainst(gbk("D:\\a\\b.txt"), gbk("..\\..\\..\\x.ini")), gbk("D:\\x.ini"));
  EXPECT_EQ(resolvePathAgainst(gbk("b.txt"), gbk(".\\")), Text());
}

}  // namespace
}  // namespace qx
