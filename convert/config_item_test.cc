#include "convert/config_item.h"

#include <gtest/gtest.h>

#include "convert/test_util.h"

namespace qx {
namespace {

using test::convertLine;
using test::convertUtf8;
using test::LineCase;

TEST(ConfigItemTest, EspAndJixianResolveFirstAndUnwrapFourthArgument) {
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
  for (Dialect d : {Dialect::kEsp, Dialect::kJixian}) {
    for (const auto& c : cases) EXPECT_EQ(convertLine(d, c.in), c.out) << c.in;
  }
}

TEST(ConfigItemTest, GtRenamesResolvesAndKeepsFourthArgument) {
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
  EXPECT_EQ(bare.text, "ReadConfigFileItem .\\ s\r\nQXReadConfigFileItem ;c\r\n");
  EXPECT_EQ(bare.log.size(), 1u);
}

}  // namespace
}  // namespace qx
