// What the Win32 window shows and forwards around a run's look at its tree
// (the path mend option, the question before a run, the dialect counts) and
// the split between the tabs and the log.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <optional>
#include <string>

#include "app/core/app_test_support.h"
#include "app/core/form.h"
#include "app/core/settings.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_probe.h"
#include "app/win32/window_test_fixture.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using form::ControlId;
using test::readBytes;
using test::Win32WindowTest;
using ::testing::HasSubstr;

TEST_F(Win32WindowTest, PathMendOptionIsOnAndForwarded) {
  HWND mend = get(ControlId::kFixPathsBox);
  EXPECT_EQ(probe::text(mend), "修正配置路径");
  EXPECT_EQ(Button_GetCheck(mend), BST_CHECKED);
  probe::click(mend);
  EXPECT_FALSE(controller.fixPaths());
  probe::click(mend);
  EXPECT_TRUE(controller.fixPaths());
}

TEST_F(Win32WindowTest, AsksBeforeARunOverACopyOfTheEnvirFolder) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir - 副本/a.txt", "DelMonHp a\r\n");
  answer = false;
  startRun();
  // The survey's question, asked once it has ended.
  ASSERT_TRUE(probe::pumpUntil([this] { return !questions.empty(); }));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_THAT(questions[0], HasSubstr("找到 2 个 Envir 文件夹"));
  EXPECT_THAT(questions[0], HasSubstr(path("Envir - 副本")));
  EXPECT_FALSE(controller.awaitingAnswer());
  EXPECT_EQ(readBytes(dir / "Envir - 副本/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 0);

  // Asked again from what the survey found; yes runs.
  answer = true;
  startRun();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 2);
  EXPECT_EQ(readBytes(dir / "Envir - 副本/a.txt"), gbk("QXDelMonHp a \r\n"));
}

TEST_F(Win32WindowTest, DialectCountsShowBesideTheDialectBoxAfterAPreview) {
  EXPECT_EQ(shown(ControlId::kDialectCounts), "");
  file("Envir/a.txt", "DOTAUNT\r\n");
  picked = dir.path();
  probe::click(get(ControlId::kBrowseButton));
  probe::pick(get(ControlId::kDialectBox), static_cast<int>(Dialect::kEsp));
  probe::click(get(ControlId::kPreviewButton));
  waitUntilIdle();
  EXPECT_EQ(shown(ControlId::kDialectCounts), controller.dialectCountsText());
  EXPECT_FALSE(shown(ControlId::kDialectCounts).empty());
}

// Dragging the band between the tabs and the log gives the log the height,
// and the split is remembered for the next start.
TEST_F(Win32WindowTest, DraggingTheSplitGrowsTheLogAndIsRemembered) {
  MemorySettings settings;
  controller.setSettings(&settings);
  const form::Rect band = window->splitBand();
  ASSERT_GT(band.height, 0);
  HWND log = get(ControlId::kLog);
  const form::Rect before = test::placeIn(window->handle(), log);
  const int x = band.x + band.width / 2;
  const int y = band.y + band.height / 2;
  SendMessageW(window->handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(window->handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - scale(100)));
  SendMessageW(window->handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y - scale(100)));
  const form::Rect after = test::placeIn(window->handle(), log);
  EXPECT_EQ(after.y + after.height, before.y + before.height);
  EXPECT_NEAR(after.height, before.height + scale(100), 2);
  // The list gave what the log took.
  const std::optional<form::Split> split =
      form::parseSplit(controller.rememberedSplit().value_or(""));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->log, after.height);

  // The next window opens with the same split.
  window.reset();
  makeWindow();
  EXPECT_EQ(test::placeIn(window->handle(), get(ControlId::kLog)), after);
  controller.setSettings(nullptr);
}

}  // namespace
}  // namespace qx
