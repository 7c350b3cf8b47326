// The controller's decisions for the views: which commands can act, what is
// asked before them and before closing, what a double-click does, how rows
// and log lines show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/controller_test_fixture.h"
#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "platform/platform.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::ControllerTest;
using test::RestoreCommandTest;
using test::separatorOf;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(RestoreCommandTest, CommandsActOnlyWhenTheyCan) {
  // Idle, after a run with backups: every command but the changes and the
  // restore of the selected rows acts without a selected row.
  for (const WindowCommand c : kListCommands) {
    EXPECT_EQ(controller.enabled(c, {}),
              c != WindowCommand::kShowChanges && c != WindowCommand::kRestoreSelected)
        << static_cast<int>(c);
    EXPECT_TRUE(controller.enabled(c, {1, 2})) << static_cast<int>(c);
  }
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), form::restoreAllQuestion(3));
  for (const WindowCommand c :
       {WindowCommand::kOpen, WindowCommand::kRestoreSelected, WindowCommand::kShowChanges}) {
    EXPECT_EQ(controller.questionBefore(c), std::nullopt);
  }

  // While a task goes on nothing is restored, and restoring all asks nothing.
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreSelected, {0}));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreAll, {}));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRun, {}));
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), std::nullopt);
  EXPECT_TRUE(controller.enabled(WindowCommand::kOpen, {0}));
  gate.open();
  waitIdle();
}

TEST_F(RestoreCommandTest, PerformRunsTheCommandOnTheSelectedRows) {
  controller.perform(WindowCommand::kOpen, {2, 0});
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/c.txt", dir / "Envir/a.txt"));

  EXPECT_EQ(controller.perform(WindowCommand::kShowChanges, {}), std::nullopt);
  const auto changes = controller.perform(WindowCommand::kShowChanges, {1, 0});
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->label, displayPath(dir / "Envir/b.txt"));

  EXPECT_EQ(controller.perform(WindowCommand::kRestoreSelected, {1}), std::nullopt);
  waitIdle();
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  controller.perform(WindowCommand::kRestoreAll);
  waitIdle();
  EXPECT_EQ(content("Envir/a.txt"), "DelMonHp a\r\n");
  EXPECT_THAT(newLog(), ElementsAre("恢复完成", "全部恢复完成"));
}

TEST_F(RestoreCommandTest, DoubleClickActsOnTheClickedRowOrTheSelectedOne) {
  struct Case {
    int clicked;
    std::vector<int> selected;
    std::string file;  // the file opened, "" for none
  };
  const Case cases[] = {
      {1, {}, "Envir/b.txt"},
      {1, {2}, "Envir/b.txt"},  // the row under the pointer, not the selected one
      {-1, {2, 0}, "Envir/c.txt"},
      {-1, {}, ""},
  };
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_EQ(controller.doubleClick(c.clicked, c.selected, false), std::nullopt);
    EXPECT_EQ(opened,
              c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{dir / c.file})
        << c.clicked;
    opened.clear();
    const auto changes = controller.doubleClick(c.clicked, c.selected, true);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(changes.has_value(), !c.file.empty());
    if (changes) {
      EXPECT_EQ(changes->label, displayPath(dir / c.file));
    }
  }
}

TEST_F(ControllerTest, ClosingDuringARunStopsItAndKeepsTheWindowToShowItsEnd) {
  EXPECT_EQ(controller.questionBeforeClose(), std::nullopt);
  EXPECT_TRUE(controller.close());  // idle: at once
  EXPECT_FALSE(controller.closeWhenIdle());

  for (int i = 0; i < 4; ++i) file("Envir/f" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_EQ(controller.questionBeforeClose(), std::string(form::kStopQuestion));
  // The user said no: the view keeps the window and asks nothing of the
  // controller. Yes: the run is asked to stop and the window stays.
  EXPECT_FALSE(controller.close());
  EXPECT_FALSE(controller.closeWhenIdle());
  EXPECT_EQ(controller.questionBeforeClose(), std::nullopt);  // asked once
  gate.open();
  waitIdle();
  EXPECT_FALSE(controller.closeWhenIdle());
  EXPECT_EQ(controller.status(), kStatusStopped);
  EXPECT_FALSE(controller.rows().empty());
  EXPECT_LT(controller.rows().size(), 4u);
  EXPECT_TRUE(controller.close());  // closed again: now it closes
}

TEST_F(ControllerTest, ClosingTwiceWhileTheRunStopsClosesWhenItHasEnded) {
  for (int i = 0; i < 3; ++i) file("Envir/f" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  gate.close();
  ASSERT_TRUE(controller.startPreview());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_FALSE(controller.close());
  EXPECT_FALSE(controller.closeWhenIdle());
  EXPECT_FALSE(controller.close());  // the user insists
  EXPECT_TRUE(controller.closeWhenIdle());
  gate.open();
  waitIdle();
}

TEST_F(ControllerTest, YesAfterTheRunEndedUnderTheQuestionClosesAtOnce) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  ASSERT_EQ(controller.questionBeforeClose(), std::string(form::kStopQuestion));
  // The question is open while the run ends.
  gate.open();
  waitIdle();
  EXPECT_TRUE(controller.close());
  EXPECT_EQ(controller.status(), kStatusDone);
}

TEST_F(RestoreCommandTest, ClosingDuringARestoreWaitsForItsEnd) {
  ASSERT_TRUE(controller.startRestoreAll());
  // A restore cannot stop half-way: nothing to ask, it goes on to its end.
  EXPECT_EQ(controller.questionBeforeClose(), std::nullopt);
  EXPECT_FALSE(controller.close());
  EXPECT_TRUE(controller.closeWhenIdle());
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre("全部恢复完成"));
  EXPECT_EQ(content("Envir/a.txt"), "DelMonHp a\r\n");
}

TEST_F(ControllerTest, RowsShowTheirPathsBelowTheRunsFolder) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/脚本/b.txt", "DelMonHp 1\r\n");
  run();
  ASSERT_EQ(controller.rows().size(), 2u);
  // A path below the folder as the system writes it.
  const auto below = [](std::string path) {
    std::ranges::replace(path, '/', kPathSeparator);
    return path;
  };
  const RowText first = controller.rowText(0);
  EXPECT_EQ(first.file, below("Envir/a.txt"));
  EXPECT_EQ(first.backup, below("Envir/a.txt.bak1"));
  EXPECT_EQ(first.fullFile, displayPath(dir / "Envir/a.txt"));
  EXPECT_EQ(first.fullBackup, displayPath(dir / "Envir/a.txt.bak1"));
  EXPECT_FALSE(first.preview);
  EXPECT_EQ(controller.rowText(1).file, below("Envir/脚本/b.txt"));
  EXPECT_EQ(controller.rowText(2).file, "");

  // Without backups there is none to show; a preview's rows say so, below
  // the last run's, which stay as they were.
  controller.setBackup(false);
  file("Envir/c.txt", "DelMonHp 1\r\n");
  ASSERT_TRUE(controller.startPreview());
  waitIdle();
  EXPECT_EQ(controller.rowText(0).file, below("Envir/a.txt"));
  EXPECT_FALSE(controller.rowText(0).preview);
  EXPECT_EQ(controller.rowText(2).file, below("Envir/c.txt"));
  EXPECT_TRUE(controller.rowText(2).preview);
  run();
  EXPECT_EQ(controller.rowText(0).file, below("Envir/c.txt"));
  EXPECT_EQ(controller.rowText(0).backup, "");
  EXPECT_EQ(controller.rowText(0).fullBackup, "");
  EXPECT_FALSE(controller.rowText(0).preview);
}

TEST_F(ControllerTest, LogLinesCarryTheirKind) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 1\r\n");
  controller.setDirectory(dir / "nowhere");
  EXPECT_FALSE(controller.startRun());
  controller.setDirectory(dir.path());
  run();
  EXPECT_THAT(controller.log(), ElementsAre("目录不存在: " + displayPath(dir / "nowhere"),
                                            separatorOf(dir.path()), "提示 a.txt"));
  EXPECT_THAT(controller.logKinds(),
              ElementsAre(LogLineKind::kFailure, LogLineKind::kRunStart, LogLineKind::kWarning));
  EXPECT_TRUE(isAlert(LogLineKind::kWarning));
  EXPECT_TRUE(isAlert(LogLineKind::kFailure));
  EXPECT_FALSE(isAlert(LogLineKind::kRunStart));
  EXPECT_FALSE(isAlert(LogLineKind::kInfo));
}

}  // namespace
}  // namespace qx
