#include "app/win32/view_text.h"

#include <gtest/gtest.h>

#include "run/failure_reason.h"

namespace qx::win32 {
namespace {

TEST(RelativePathTest, BelowTheFolderOnlyLosesTheFolder) {
  struct Case {
    std::wstring_view base;
    std::wstring_view path;
    std::wstring_view shown;
  };
  const Case cases[] = {
      {L"D:\\服务端", L"D:\\服务端\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"D:\\服务端\\", L"D:\\服务端\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"D:\\", L"D:\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"/srv/服务端", L"/srv/服务端/Envir/a.txt", L"Envir/a.txt"},
      // A folder whose name only starts like the base is elsewhere.
      {L"D:\\服务端", L"D:\\服务端2\\Envir\\a.txt", L"D:\\服务端2\\Envir\\a.txt"},
      {L"D:\\服务端", L"E:\\Envir\\a.txt", L"E:\\Envir\\a.txt"},
      {L"D:\\服务端", L"D:\\服务端", L"D:\\服务端"},
      {L"D:\\服务端", L"D:\\服务端\\", L"D:\\服务端\\"},
      {L"", L"D:\\Envir\\a.txt", L"D:\\Envir\\a.txt"},
      {L"D:\\服务端", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relativePath(c.base, c.path), c.shown)
        << std::wstring(c.base).size() << " " << std::wstring(c.path).size();
  }
}

TEST(FailureLineTest, TellsFailuresFromOtherLines) {
  for (int r = 0; r <= static_cast<int>(FailureReason::kLeftoverNotRemoved); ++r) {
    const std::string line =
        "D:\\服务端\\Envir\\a.txt" + std::string(failureText(static_cast<FailureReason>(r)));
    EXPECT_TRUE(isFailureLine(line)) << line;
    EXPECT_TRUE(isFailureLine(line + ": 磁盘已满")) << line;
  }
  EXPECT_TRUE(isFailureLine("D:\\服务端\\Envir\\a.txt 恢复失败"));
  EXPECT_TRUE(isFailureLine("D:\\服务端\\Envir\\a.txt 恢复失败: 文件不存在"));
  EXPECT_TRUE(isFailureLine("替换中断：内存不足"));
  EXPECT_TRUE(isFailureLine("没有找到 Envir 文件夹"));

  EXPECT_FALSE(isFailureLine(""));
  EXPECT_FALSE(isFailureLine("恢复完成"));
  EXPECT_FALSE(isFailureLine("全部恢复完成"));
  EXPECT_FALSE(isFailureLine("请选择脚本类型"));
  EXPECT_FALSE(isFailureLine("D:\\服务端\\Envir\\a.txt 第 14 行: 配置文件 cfg.ini 不存在"));
}

}  // namespace
}  // namespace qx::win32
