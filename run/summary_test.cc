#include "run/summary.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// Each voice keeps its own punctuation and words; the numbers go in their places.
TEST(SummaryTest, RunAndRestoreInEachVoice) {
  const RunCounts counts{.checked = 12, .converted = 3, .failed = 1, .warnings = 2};
  struct Case {
    bool dryRun;
    Voice voice;
    const char* expected;
  };
  const Case cases[] = {
      {false, Voice::kCommandLine, "已检查 12 个脚本, 转换 3 个, 失败 1 个, 警告 2 个"},
      {true, Voice::kCommandLine,
       "试运行: 已检查 12 个脚本, 会转换 3 个, 失败 1 个, 警告 2 个; 没有写入或创建任何文件"},
      {false, Voice::kWindow, "已检查 12 个脚本，已转换 3 个，失败 1 个，警告 2 个"},
      {true, Voice::kWindow, "预览：已检查 12 个脚本，会转换 3 个，失败 1 个，警告 2 个"},
  };
  for (const Case& c : cases) EXPECT_EQ(runSummary(counts, c.dryRun, c.voice), c.expected);

  // Mended paths are counted apart from the warnings, and only when there are any.
  RunCounts mended = counts;
  mended.fixed = 4;
  EXPECT_EQ(runSummary(mended, false, Voice::kCommandLine),
            "已检查 12 个脚本, 转换 3 个, 失败 1 个, 警告 2 个, 改正了 4 个配置文件路径");
  EXPECT_EQ(runSummary(mended, true, Voice::kWindow),
            "预览：已检查 12 个脚本，会转换 3 个，失败 1 个，警告 2 个，会改正 4 个配置文件路径");

  EXPECT_EQ(restoreSummary(7, 2, Voice::kCommandLine), "恢复了 7 个文件, 失败 2 个");
  EXPECT_EQ(restoreSummary(7, 2, Voice::kWindow), "恢复了 7 个文件，失败 2 个");
}

}  // namespace
}  // namespace qx
