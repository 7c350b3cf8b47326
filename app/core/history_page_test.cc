#include "app/core/history_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/controller_test_fixture.h"
#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::ControllerTest;
using test::readBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class HistoryPageTest : public ControllerTest {
 protected:
  HistoryPage page() const { return HistoryPage(history.path()); }
};

// Every real run of the window is kept with its log; a preview is not. The
// runs are listed newest first, and the log is the one the window showed.
TEST_F(HistoryPageTest, RunsOfTheWindowAreKeptWithTheirLog) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 1\r\n");
  run();
  ASSERT_TRUE(controller.startPreview());
  waitIdle();
  controller.setBackup(false);
  file("Envir/b.txt", "DelMonHp 2\r\n");
  run();

  const HistoryPage listed = page();
  ASSERT_EQ(listed.runs().size(), 2u);
  const std::vector<std::string> newest = listed.columns(0);
  ASSERT_EQ(newest.size(), kHistoryColumns.size());
  EXPECT_EQ(newest[2], displayPath(dir.path()));
  EXPECT_EQ(newest[3], "检查 2, 转换 1, 失败 0, 警告 1");
  EXPECT_EQ(newest[4], "没有备份");
  EXPECT_FALSE(listed.canRestore(0));
  EXPECT_EQ(listed.restoreQuestion(0), std::nullopt);
  EXPECT_EQ(listed.columns(1)[4], "可以恢复");
  EXPECT_TRUE(listed.canRestore(1));
  EXPECT_THAT(*listed.restoreQuestion(1), HasSubstr(displayPath(dir.path())));

  // The first run's lines as the window showed them, then its summary.
  const std::string log = listed.log(1);
  EXPECT_THAT(log, HasSubstr(controller.log()[0] + "\n提示 a.txt\n"));
  EXPECT_THAT(log, HasSubstr("已检查 1 个脚本"));
  EXPECT_EQ(listed.folder(1), listed.runs()[1].folder);
  EXPECT_TRUE(listed.columns(2).empty());
  EXPECT_EQ(listed.log(-1), "");
}

// The 记录 dialog's restore puts the run back as `restore --run` does, and
// the run is no longer offered; the rows on show stay.
TEST_F(HistoryPageTest, RestoringARunOfTheHistory) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "DelMonHp 2\r\n");
  run();
  ASSERT_TRUE(controller.startPreview());  // a preview between: the history keeps the run
  waitIdle();
  HistoryPage listed = page();
  ASSERT_EQ(listed.runs().size(), 1u);
  markLog();
  ASSERT_TRUE(controller.startRestoreRun(*listed.run(0)));
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre("全部恢复完成"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp 1\r\n");
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "DelMonHp 2\r\n");
  listed.reload();
  EXPECT_FALSE(listed.canRestore(0));
  EXPECT_EQ(listed.columns(0)[4], "已恢复");
}

// A run without backups cannot be restored from the history: said, nothing
// started.
TEST_F(HistoryPageTest, ARunWithoutBackupsIsNotRestored) {
  controller.setBackup(false);
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  const HistoryPage listed = page();
  ASSERT_EQ(listed.runs().size(), 1u);
  markLog();
  EXPECT_FALSE(controller.startRestoreRun(*listed.run(0)));
  EXPECT_THAT(newLog(), ElementsAre("运行记录 " + listed.runs()[0].id + " 无法恢复: 没有备份"));
}

// A history folder that cannot be made is one warning in the log; the run
// goes on and converts.
TEST_F(HistoryPageTest, AnUnwritableHistoryIsOneWarning) {
  test::writeBytes(history / "blocker", "x");
  controller.setHistoryFolder(history / "blocker/runs");
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  EXPECT_EQ(controller.status(), kStatusDone);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp 1 \r\n");
  ASSERT_EQ(controller.log().size(), 2u);
  EXPECT_THAT(controller.log()[1], HasSubstr("无法写入运行记录"));
  EXPECT_EQ(controller.logKinds()[1], LogLineKind::kWarning);
  EXPECT_EQ(HistoryPage(history / "blocker/runs").emptyText(),
            "没有运行记录 (记录保存在 " + displayPath(history / "blocker/runs") + ")");
}

// A preview, even one that finds nothing, keeps the rows of the last real
// run above its own (shown apart), and they can still be restored; the next
// preview replaces the preview's rows only, the next real run all of them.
TEST_F(HistoryPageTest, ThePreviewKeepsTheLastRunsRows) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  file("Envir/b.txt", "DelMonHp 2\r\n");
  const test::TempDir empty;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(controller.startPreview());
    waitIdle();
  }
  // a.txt's run row, then b.txt foreseen (a.txt is converted already), once
  ASSERT_EQ(controller.rows().size(), 2u);
  EXPECT_FALSE(controller.isPreviewRow(0));
  EXPECT_TRUE(controller.isPreviewRow(1));
  EXPECT_TRUE(controller.rowText(1).preview);
  EXPECT_FALSE(controller.rowText(0).preview);
  EXPECT_TRUE(controller.enabled(WindowCommand::kRestoreSelected, {0}));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreSelected, {1}));
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), form::restoreAllQuestion(1));

  controller.chooseDirectory(empty.path());  // no Envir: the preview fails
  ASSERT_TRUE(controller.startPreview());
  waitIdle();
  ASSERT_EQ(controller.rows().size(), 1u);
  EXPECT_EQ(controller.rowText(0).file, "Envir" + std::string(1, kPathSeparator) + "a.txt");
  EXPECT_THAT(observer.only("row"), ::testing::Contains("row " + (dir / "Envir/a.txt") + " | " +
                                                        (dir / "Envir/a.txt.bak1")));

  ASSERT_TRUE(controller.startRestoreAll());
  waitIdle();
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp 1\r\n");
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "DelMonHp 2\r\n");

  controller.chooseDirectory(dir.path());
  run();
  ASSERT_EQ(controller.rows().size(), 2u);
  EXPECT_FALSE(controller.isPreviewRow(1));
}

// 保存日志 writes the lines as the log shows them: one per line, an empty
// line kept, nothing after the last.
TEST(LogFileTextTest, JoinsTheLinesAsShown) {
  const struct {
    std::vector<std::string> lines;
    std::string file;
  } cases[] = {
      {{}, ""},
      {{"一"}, "一"},
      {{"开始 /srv/服务端", "", "失败: a.txt"}, "开始 /srv/服务端\n\n失败: a.txt"},
      {{"", ""}, "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(logFileText(c.lines), c.file);
  EXPECT_EQ(saveLogFailedText("C:\\日志.txt"), "无法保存日志: C:\\日志.txt");
}

}  // namespace
}  // namespace qx
