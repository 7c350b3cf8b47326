/*
 * Drives Win32MainWindow through the messages it would get from the system and its controls,
 * against a real MainController and scripts written to a temporary folder. Each test lays out
 * files, starts a run or sends WM_COMMAND, WM_NOTIFY, WM_CLOSE or WM_DROPFILES, then checks the
 * controls, the log's lines and colours, the files on disk and the controller. The fixture's gate
 * holds a run where it stands: a test closes it, pumps messages until it is reached, looks at the
 * window mid-task, then opens it. Questions the window asks are recorded in questions and answered
 * from answer, and files it opens are recorded in opened.
 */
#include "app/win32/main_window_win32.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES
#include <windowsx.h>
// After windows.h and the Win32 headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/app_test_support.h"
#include "app/win32/changes_window.h"
#include "app/win32/registry_settings.h"
#include "app/win32/window_probe.h"
#include "app/win32/window_test_fixture.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"
#include "testing/test_support.h"
#include "version.h"

namespace qx {
namespace {

using form::ControlId;
using test::Gate;
using test::placeIn;
using test::placeInTabs;
using test::readBytes;
using test::TempDir;
using test::Wait;
using test::Win32WindowTest;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(Win32WindowTest, RunThroughTheWindowsOwnMessages) {
  // Three scripts: a.txt and 商人.txt have something to convert and plain.txt has not; 商人.txt is the
  // one warned about below.
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  // With the gate closed the run waits at it, which leaves time to look at the window mid-run.
  gate.close();
  // Wait::kNo returns without waiting for the run to end.
  startRun(Wait::kNo);
  // The folder startRun picked shows in its display form.
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir.path()));

  // While the run is held, the window answers but takes no new choices.
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));
  for (ControlId id : {ControlId::kBrowseButton, ControlId::kStartButton, ControlId::kDialectBox,
                       ControlId::kBackupBox}) {
    EXPECT_FALSE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  // The result list is not among the choices and stays usable.
  EXPECT_TRUE(IsWindowEnabled(get(ControlId::kResultList)));
  EXPECT_TRUE(IsWindowVisible(get(ControlId::kProgressBar)));
  // The status stays empty while the run is held.
  EXPECT_EQ(shown(ControlId::kStatus), "");
  // The run finishes once the gate opens, and messages are pumped until it has.
  gate.open();
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));

  // Each path below the chosen folder.
  EXPECT_THAT(probe::listRows(get(ControlId::kResultList)),
              ElementsAre(ElementsAre("Envir\\a.txt", "Envir\\a.txt.bak1"),
                          ElementsAre("Envir\\脚本\\商人.txt", "Envir\\脚本\\商人.txt.bak1")));
  // The converter's message is GBK; the log shows it decoded.
  EXPECT_THAT(shown(ControlId::kLog), ::testing::EndsWith(" ——\r\n提示 商人.txt\r\n"));
  // The warning in red, by the kind the run gave it.
  EXPECT_THAT(probe::redLines(get(ControlId::kLog)), ElementsAre(false, true));
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);
  // The counts follow the three files above: three checked, a.txt and 商人.txt converted, no
  // failure, one warning.
  EXPECT_EQ(shown(ControlId::kProgressLabel), "已检查 3 个脚本，已转换 2 个，失败 0 个，警告 1 个");
  for (ControlId id : {ControlId::kBrowseButton, ControlId::kStartButton, ControlId::kDialectBox,
                       ControlId::kBackupBox}) {
    EXPECT_TRUE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  EXPECT_FALSE(IsWindowVisible(get(ControlId::kProgressBar)));
  // a.txt was rewritten in place, GBK on disk.
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");

  // Backups off, no dialect: the list is cleared, the message logged and shown.
  probe::click(get(ControlId::kBackupBox));
  EXPECT_FALSE(controller.backup());
  // Index -1 clears the box's choice, which onCommand turns into a nullopt dialect.
  probe::pick(get(ControlId::kDialectBox), -1);
  EXPECT_EQ(controller.dialect(), std::nullopt);
  // A click on the start button without a dialect starts no run and gives only the message.
  probe::click(get(ControlId::kStartButton));
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 0);
  EXPECT_EQ(shown(ControlId::kStatus), "请选择脚本类型");
  // The earlier warning stays and the new message follows it.
  EXPECT_THAT(logLines(), ElementsAre("提示 商人.txt", "请选择脚本类型"));

  // A cancelled folder dialog keeps the directory.
  picked.reset();
  probe::click(get(ControlId::kBrowseButton));
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir.path()));
}

TEST_F(Win32WindowTest, ListMenuAndMouseCommands) {
  // The run leaves three rows: a.txt, b.txt and 商人.txt, in that order.
  runOverThreeFiles();
  // The caller owns the menu and destroys it below.
  HMENU listMenu = window->listMenu();
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(listMenu); ++i) {
    wchar_t text[32] = {};
    GetMenuStringW(listMenu, static_cast<UINT>(i), text, 32, MF_BYPOSITION);
    items.push_back(wideToUtf8(text));
    // Each item's id is kOpenSelected plus its position.
    EXPECT_EQ(GetMenuItemID(listMenu, i), Win32MainWindow::kOpenSelected + static_cast<UINT>(i));
  }
  DestroyMenu(listMenu);
  EXPECT_THAT(items, ElementsAre("打开选中文件", "恢复选中备份", "恢复所有备份", "查看改动"));

  // Without a selected row only "恢复所有备份" acts.
  select({});
  EXPECT_EQ(window->selectedRow(), -1);
  // With no row selected, these and a double-click do nothing: no file opens and no line is
  // logged.
  menu(Win32MainWindow::kOpenSelected);
  menu(Win32MainWindow::kRestoreSelected);
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_THAT(logLines(), ElementsAre("提示 b.txt"));
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);

  // A click on the list leaves the status as the run left it.
  notifyFromList(NM_CLICK);
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);

  select({2});
  // A plain double-click opens the row's file.
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt"));
  select({0});
  menu(Win32MainWindow::kOpenSelected);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt", dir / "Envir/a.txt"));

  // Several rows: the commands act on each, in the list's order.
  opened.clear();
  // Selected as 2 then 0, the rows come back in the list's order.
  select({2, 0});
  EXPECT_THAT(window->selectedRows(), ElementsAre(0, 2));
  menu(Win32MainWindow::kOpenSelected);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/a.txt", dir / "Envir/脚本/商人.txt"));

  select({1, 2});
  // Restoring runs as a task of its own.
  menu(Win32MainWindow::kRestoreSelected);
  EXPECT_EQ(controller.task(), Task::kRestore);
  waitUntilIdle();
  // The selected rows are back as they were; a.txt, not selected, keeps its conversion.
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");
  // Several rows restored together end in one line.
  EXPECT_THAT(logLines(), ElementsAre("提示 b.txt", "恢复完成"));

  menu(Win32MainWindow::kRestoreAll);
  waitUntilIdle();
  // Restoring every row asks first, with the number of rows.
  EXPECT_THAT(questions, ElementsAre(form::restoreAllQuestion(3)));
  EXPECT_EQ(logLines().back(), "全部恢复完成");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
  // The rows stay after the restore.
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 3);
}

TEST_F(Win32WindowTest, LogKeepsEveryLineAndShowsTheLast) {
  // Rows without backups: each "恢复选中备份" of them all logs a long line for each.
  const std::string folder = "Envir/" + std::string(100, 'x') + "/";
  for (int i = 0; i < 20; ++i) file(folder + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  // Backups are off, so no row has a backup to restore.
  probe::click(get(ControlId::kBackupBox));
  startRun();
  ASSERT_EQ(controller.rows().size(), 20u);
  // Item -1 selects every row at once.
  ListView_SetItemState(get(ControlId::kResultList), -1, LVIS_SELECTED, LVIS_SELECTED);
  // Together more than an edit box holds by default (32767 characters).
  for (int i = 0; i < 20; ++i) menu(Win32MainWindow::kRestoreSelected);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 400u);
  EXPECT_GT(shown(ControlId::kLog).size(), 40000u);
  EXPECT_EQ(lines.front(), path(folder + "0.txt") + " 恢复失败: 没有备份");
  EXPECT_EQ(lines.back(), path(folder + "9.txt") + " 恢复失败: 没有备份");  // names sort as bytes
  // Failures stand out in red; the run's opening line first, plain.
  const std::vector<bool> red = probe::redLines(get(ControlId::kLog));
  // logLines leaves out the run's opening line, but the red flags cover it too: 400 + 1.
  ASSERT_EQ(red.size(), 401u);
  EXPECT_FALSE(red.front());
  EXPECT_TRUE(red[1]);
  EXPECT_TRUE(red.back());
  const auto first =
      static_cast<int>(SendMessageW(get(ControlId::kLog), EM_GETFIRSTVISIBLELINE, 0, 0));
  EXPECT_GT(first, 380);
}

TEST_F(Win32WindowTest, AppendsLinesInRedOrPlainAndTheRunsFirstBold) {
  // Lines are appended directly; no run is needed.
  window->appendLog("—— 开始 ——", LogLineKind::kRunStart);
  window->appendLog("第一行", LogLineKind::kInfo);
  window->appendLog("写不进去", LogLineKind::kFailure);
  window->appendLog("看一下", LogLineKind::kWarning);
  window->appendLog("第三行", LogLineKind::kInfo);
  EXPECT_THAT(probe::lines(get(ControlId::kLog)),
              ElementsAre("—— 开始 ——", "第一行", "写不进去", "看一下", "第三行"));
  // Red for the failure and the warning only.
  EXPECT_THAT(probe::redLines(get(ControlId::kLog)), ElementsAre(false, false, true, true, false));
  // Bold for the run's opening line only.
  EXPECT_THAT(probe::boldLines(get(ControlId::kLog)),
              ElementsAre(true, false, false, false, false));
}

TEST_F(Win32WindowTest, ListShowsPathsBelowTheRunsFolderWithFullPathsAsTips) {
  // A deep path, long enough to be shortened in a narrow column.
  const std::string deep = "Envir/" + std::string(30, 'd') + "/任务/商人.txt";
  file(deep, "DelMonHp d\r\n");
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/b.txt", "DelMonHp b\r\n");
  file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
  startRun();
  HWND list = get(ControlId::kResultList);
  const std::string deepShown = "Envir\\" + std::string(30, 'd') + "\\任务\\商人.txt";
  // Rows are sorted by path, shown relative to the run's folder with backslashes.
  EXPECT_THAT(probe::listRows(list),
              ElementsAre(ElementsAre("Envir\\a.txt", "Envir\\a.txt.bak1"),
                          ElementsAre("Envir\\b.txt", "Envir\\b.txt.bak1"),
                          ElementsAre(deepShown, deepShown + ".bak1"),
                          ElementsAre("Envir\\脚本\\商人.txt", "Envir\\脚本\\商人.txt.bak1")));

  // The tip of a row: its file's full path, and its backup's.
  const auto tip = [this, list](int row) {
    // Filled with x's, not zeros, so the tip must be written with its own terminating zero for
    // wcslen to stop there.
    std::wstring buffer(1024, L'x');
    NMLVGETINFOTIPW request{};
    request.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)),
                   static_cast<UINT>(LVN_GETINFOTIPW)};
    request.pszText = buffer.data();
    request.cchTextMax = static_cast<int>(buffer.size());
    request.iItem = row;
    // Sent as the list would send it; the reply is written into the buffer.
    SendMessageW(window->handle(), WM_NOTIFY, request.hdr.idFrom,
                 reinterpret_cast<LPARAM>(&request));
    buffer.resize(wcslen(buffer.c_str()));
    return wideToUtf8(buffer);
  };
  // The full paths of the file and of its backup, on two lines.
  EXPECT_EQ(tip(2), path(deep) + "\r\n" + path(deep + ".bak1"));
  EXPECT_EQ(tip(0), path("Envir/a.txt") + "\r\n" + path("Envir/a.txt.bak1"));

  // Too long for its column: shortened in the middle, the file's name kept.
  ListView_SetColumnWidth(list, 0, scale(150));
  const std::string shortened = probe::listRows(list).at(2).at(0);
  EXPECT_NE(shortened.find("..."), std::string::npos) << shortened;
  EXPECT_TRUE(shortened.ends_with("\\商人.txt")) << shortened;
  EXPECT_TRUE(shortened.starts_with("Envir")) << shortened;
  EXPECT_LT(shortened.size(), deepShown.size());
  // A row that fits is left whole.
  EXPECT_EQ(probe::listRows(list).at(0).at(0), "Envir\\a.txt");
  // The tip keeps the full paths whatever the column shows.
  EXPECT_EQ(tip(2), path(deep) + "\r\n" + path(deep + ".bak1"));
  // The window's next size shares the width between the columns again.
  const form::Rect start = placeIn(nullptr, window->handle());
  // 200 pixels wider at the window's DPI.
  resize(start.width + scale(200), start.height);
  EXPECT_EQ(probe::listRows(list).at(2).at(0), deepShown);

  // Another folder chosen after the run leaves the rows as they were.
  picked = dir / "other";
  probe::click(get(ControlId::kBrowseButton));
  EXPECT_EQ(probe::listRows(list).at(0).at(0), "Envir\\a.txt");

  // Without backups, the tip has the file alone.
  probe::click(get(ControlId::kBackupBox));
  file("other/Envir/new.txt", "DelMonHp n\r\n");
  probe::click(get(ControlId::kBrowseButton));
  probe::click(get(ControlId::kStartButton));
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  // Without a backup the second column is empty.
  EXPECT_THAT(probe::listRows(list), ElementsAre(ElementsAre("Envir\\new.txt", "")));
  // The tip has one path and no line break.
  EXPECT_EQ(tip(0), path("other/Envir/new.txt"));
}

TEST_F(Win32WindowTest, ClosingDuringARunAsksAndStopsCleanly) {
  // Three scripts, so the run can stop before the last one.
  for (int i = 0; i < 3; ++i) file("Envir/" + std::to_string(i) + ".txt", "DelMonHp a\r\n");
  bool closed = false;
  window->setClosedHook([&closed] { closed = true; });
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));

  // No: the run goes on, the window stays.
  answer = false;
  // WM_CLOSE reaches close, which asks the stop question.
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_THAT(questions, ElementsAre(std::string(form::kStopQuestion)));
  EXPECT_TRUE(IsWindow(window->handle()));
  EXPECT_EQ(controller.task(), Task::kRun);

  // Yes: the run stops after the script it is on and the window stays to
  // show its end; closed again meanwhile, it does not ask twice and closes
  // once the run has ended.
  answer = true;
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(IsWindow(window->handle()));
  // The first yes only stops the run.
  EXPECT_FALSE(controller.closeWhenIdle());
  // The second close asks nothing and marks the window to close once idle.
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(controller.closeWhenIdle());
  // When the run ends, onRunningChanged posts WM_CLOSE, and the window is destroyed, which calls
  // the hook.
  gate.open();
  ASSERT_TRUE(probe::pumpUntil([&closed] { return closed; }));
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(controller.status(), kStatusStopped);
  // Each script is converted whole or not at all, its backup beside it.
  size_t converted = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Envir/" + std::to_string(i) + ".txt";
    // Left as it was, so the run never reached it.
    if (readBytes(dir / name) == "DelMonHp a\r\n") continue;
    ++converted;
    EXPECT_EQ(readBytes(dir / name), "QXDelMonHp a \r\n");
    EXPECT_EQ(readBytes(dir / (name + ".bak1")), "DelMonHp a\r\n");
  }
  // At least one script was left, so the stop took effect.
  EXPECT_LT(converted, 3u);
}

TEST_F(Win32WindowTest, YesAfterTheRunEndedUnderTheQuestionClosesTheWindow) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  bool closed = false;
  window->setClosedHook([&closed] { closed = true; });
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));
  // whileAsked runs while the question is up, so the run ends before the answer arrives.
  whileAsked = [this] {
    gate.open();
    ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  };
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  // One question, and the yes closes the window at once.
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(closed);
}

TEST_F(Win32WindowTest, ClosingWhenIdleAsksNothing) {
  bool closed = false;
  window->setClosedHook([&closed] { closed = true; });
  // Nothing runs, so WM_CLOSE destroys the window without a question.
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(closed);
  EXPECT_THAT(questions, IsEmpty());
}

TEST_F(Win32WindowTest, RunWithoutBackupsAsksFirst) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  // With backups off, a run would write without a copy, so it asks first.
  probe::click(get(ControlId::kBackupBox));
  // Declined: nothing is written and nothing logged.
  answer = false;
  startRun();
  EXPECT_THAT(questions, ElementsAre(std::string(form::kNoBackupQuestion)));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp a\r\n");
  EXPECT_THAT(logLines(), IsEmpty());

  // The preview writes nothing: nothing to ask.
  probe::click(get(ControlId::kPreviewButton));
  waitUntilIdle();
  EXPECT_EQ(questions.size(), 1u);

  // Accepted: the file is converted and no backup is written.
  answer = true;
  startRun();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(Win32WindowTest, PreviewWritesNothingAndMarksItsRows) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  // Folder and dialect are set through the window, as a user would set them.
  picked = dir.path();
  probe::click(get(ControlId::kBrowseButton));
  probe::pick(get(ControlId::kDialectBox), 0);
  probe::click(get(ControlId::kPreviewButton));
  EXPECT_EQ(controller.task(), Task::kPreview);
  // The preview button is disabled while the preview runs.
  EXPECT_FALSE(IsWindowEnabled(get(ControlId::kPreviewButton)));
  waitUntilIdle();
  EXPECT_TRUE(IsWindowEnabled(get(ControlId::kPreviewButton)));

  // The file is unchanged and no backup is made.
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
  HWND list = get(ControlId::kResultList);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(probe::listRows(list).at(0).at(0), "Envir\\a.txt");
  EXPECT_EQ(shown(ControlId::kProgressLabel), controller.progressText());
  EXPECT_THAT(shown(ControlId::kProgressLabel), ::testing::StartsWith("预览："));

  // Grey, and so told in the row's tip.
  NMLVCUSTOMDRAW draw{};
  draw.nmcd.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)),
                   static_cast<UINT>(NM_CUSTOMDRAW)};
  // The item stage is where the window sets a row's colour.
  draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
  // A marker colour, so any change the window makes shows.
  draw.clrText = RGB(1, 2, 3);
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  // A preview row is drawn grey.
  EXPECT_EQ(draw.clrText, RGB(128, 128, 128));
  std::wstring tip(1024, L'\0');
  NMLVGETINFOTIPW request{};
  request.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)),
                 static_cast<UINT>(LVN_GETINFOTIPW)};
  request.pszText = tip.data();
  request.cchTextMax = static_cast<int>(tip.size());
  request.iItem = 0;
  SendMessageW(window->handle(), WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
  // The tip ends in the preview note.
  EXPECT_THAT(wideToUtf8(tip.c_str()), ::testing::EndsWith("（预览，未写入）"));

  // Nothing to restore: the commands are greyed, and do nothing if sent.
  select({0});
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreSelected));
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreAll));
  // The changes of a preview row can still be shown.
  EXPECT_FALSE(greyed(Win32MainWindow::kShowChanges));
  menu(Win32MainWindow::kRestoreSelected);
  menu(Win32MainWindow::kRestoreAll);
  // The greyed commands, sent anyway, start nothing and ask nothing.
  EXPECT_FALSE(controller.running());
  EXPECT_THAT(questions, IsEmpty());

  // A run afterwards: its rows are plain again.
  startRun();
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  // The colour from the first call is replaced by the marker before the call that is checked.
  draw.clrText = RGB(1, 2, 3);
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  // A row of a real run keeps its colour.
  EXPECT_EQ(draw.clrText, RGB(1, 2, 3));
  // After a real run there are backups to restore.
  EXPECT_FALSE(greyed(Win32MainWindow::kRestoreAll));
}

TEST_F(Win32WindowTest, RestoreAllGoesOnTheWorkerWithTheChoicesDisabled) {
  runOverThreeFiles();
  // Without a selected row there are no changes to show.
  select({});
  EXPECT_TRUE(greyed(Win32MainWindow::kShowChanges));
  // Declined: no task starts and the file stays converted.
  answer = false;
  menu(Win32MainWindow::kRestoreAll);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");

  answer = true;
  menu(Win32MainWindow::kRestoreAll);
  // Both attempts asked the same question.
  EXPECT_THAT(questions, ElementsAre(form::restoreAllQuestion(3), form::restoreAllQuestion(3)));
  ASSERT_EQ(controller.task(), Task::kRestore);
  // During the restore every choice is disabled.
  for (ControlId id : form::kRunChoices) {
    EXPECT_FALSE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  EXPECT_TRUE(IsWindowVisible(get(ControlId::kProgressBar)));
  // "Restore all" is greyed while a task runs.
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreAll));
  waitUntilIdle();
  for (ControlId id : form::kRunChoices) {
    EXPECT_TRUE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  // Both files are back to their original content.
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_EQ(readBytes(dir / "Envir/脚本/商人.txt"), gbk("DelMonHp c\r\n"));
  EXPECT_EQ(shown(ControlId::kProgressLabel), controller.progressText());
  EXPECT_EQ(logLines().back(), "全部恢复完成");
}

TEST_F(Win32WindowTest, ChangesWindowShowsTheDiffColoured) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 商人\r\n");
  startRun();
  select({0});
  menu(Win32MainWindow::kShowChanges);
  // Found by its window class.
  HWND changes = FindWindowW(L"QxConvertChanges", nullptr);
  ASSERT_NE(changes, nullptr);
  // Owned by the main window.
  EXPECT_EQ(GetWindow(changes, GW_OWNER), window->handle());
  // It opens over the main window, not at a corner of the screen.
  RECT main{};
  RECT shownAt{};
  GetWindowRect(window->handle(), &main);
  GetWindowRect(changes, &shownAt);
  // The main window's centre lies inside the changes window.
  EXPECT_TRUE(PtInRect(&shownAt, {(main.left + main.right) / 2, (main.top + main.bottom) / 2}));
  EXPECT_EQ(probe::text(changes),
            std::string(form::kChangesTitle) + controller.changesOf(0)->label);
  // A resizable frame around read-only text.
  EXPECT_TRUE(GetWindowLongW(changes, GWL_STYLE) & WS_THICKFRAME);
  HWND box = changesText(changes);
  EXPECT_TRUE(GetWindowLongW(box, GWL_STYLE) & ES_READONLY);

  // The controller's diff, line by line (GBK decoded), each by its mark.
  const std::vector<probe::LineLook> looks = probe::lineLooks(box);
  std::vector<std::string> texts;
  for (const auto& look : looks) texts.push_back(look.text);
  std::vector<std::string> want;
  const std::string diff = controller.changesOf(0)->diff();
  // The diff is split at '\n' with empty lines left out, as the box lists them.
  for (size_t at = 0; at < diff.size();) {
    const size_t end = diff.find('\n', at);
    if (end > at) want.push_back(diff.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(texts, want);
  ASSERT_THAT(texts, ::testing::Contains("-DelMonHp 商人"));
  ASSERT_THAT(texts, ::testing::Contains("+QXDelMonHp 商人 "));
  for (const auto& look : looks) {
    // Headers are bold, hunk lines grey, removed lines red, added lines green and context plain.
    if (look.text.starts_with("--- ") || look.text.starts_with("+++ ")) {
      EXPECT_TRUE(look.bold) << look.text;
    } else if (look.text.starts_with("@@")) {
      EXPECT_EQ(look.colour, RGB(0x70, 0x70, 0x70)) << look.text;
    } else if (look.text.starts_with('-')) {
      EXPECT_EQ(look.colour, RGB(0xb0, 0, 0)) << look.text;
    } else if (look.text.starts_with('+')) {
      EXPECT_EQ(look.colour, RGB(0, 0x70, 0)) << look.text;
    } else {
      EXPECT_EQ(look.colour, std::nullopt) << look.text;
      EXPECT_FALSE(look.bold) << look.text;
    }
  }

  // Escape closes it; Shift+double-click on a row opens it again.
  SendMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(probe::pumpUntil([changes] { return !IsWindow(changes); }));
  NMITEMACTIVATE click{};
  HWND list = get(ControlId::kResultList);
  click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 0;
  click.uKeyFlags = LVKF_SHIFT;
  // The Shift+double-click is sent as the list would send it.
  SendMessageW(window->handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_NE(FindWindowW(L"QxConvertChanges", nullptr), nullptr);
  // With Shift held the file itself is not opened.
  EXPECT_THAT(opened, IsEmpty());
}

TEST_F(Win32WindowTest, TypedDirectoryIsTheOneARunReads) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  probe::pick(get(ControlId::kDialectBox), 0);
  // Spaces around the typed path are ignored.
  SetWindowTextW(get(ControlId::kDirectoryBox),
                 (L"  " + *utf8ToWide(displayPath(dir.path())) + L" ").c_str());
  // The controller follows the box as it is typed.
  EXPECT_EQ(controller.directory(), dir.path());
  probe::click(get(ControlId::kStartButton));
  waitUntilIdle();
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");

  // In quotes, as Explorer's "复制为路径" gives it.
  SetWindowTextW(get(ControlId::kDirectoryBox),
                 (L"\"" + *utf8ToWide(displayPath(dir / "Envir")) + L"\"").c_str());
  EXPECT_EQ(controller.directory(), dir / "Envir");

  // A folder that does not exist is taken as typed, and the run logs it.
  SetWindowTextW(get(ControlId::kDirectoryBox), utf8ToWide(displayPath(dir / "没有"))->c_str());
  probe::click(get(ControlId::kStartButton));
  waitUntilIdle();
  EXPECT_EQ(logLines().back(), "目录不存在: " + displayPath(dir / "没有"));
}

// What Explorer sends when files are dropped on the window: the paths, each
// ending in a zero, then one more.
void dropOnto(HWND window, const std::vector<std::string>& paths) {
  // Each name ends in a zero and the list in one more.
  std::wstring names;
  for (const std::string& path : paths) names += *utf8ToWide(displayPath(path)) + L'\0';
  names += L'\0';
  // A DROPFILES header, then the names.
  const size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // GHND memory is moveable and zeroed, so the header's other fields are zero.
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is the names' offset from the header's start.
  files->pFiles = sizeof(DROPFILES);
  // The names are wide characters.
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  // The window lets it go (DragFinish).
  SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

TEST_F(Win32WindowTest, FolderDroppedOnTheWindowIsTaken) {
  file("服务端/Envir/a.txt", "DelMonHp a\r\n");
  // Set by DragAcceptFiles in the constructor.
  EXPECT_TRUE(GetWindowLongW(window->handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  dropOnto(window->handle(), {dir / "服务端"});
  EXPECT_EQ(controller.directory(), dir / "服务端");
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir / "服务端"));
  // Several: the first counts, a file gives its folder.
  dropOnto(window->handle(), {dir / "服务端/Envir/a.txt", dir / "服务端"});
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir / "服务端/Envir"));
  // A path that does not exist leaves the directory as it was.
  dropOnto(window->handle(), {dir / "没有"});
  EXPECT_EQ(controller.directory(), dir / "服务端/Envir");
}

// The choices come back in the next session, from the registry.
TEST_F(Win32WindowTest, SettingsComeBackOnTheNextStart) {
  // Named with the process id, so runs side by side do not share a key.
  const std::wstring key = L"Software\\qxconvert-test-" + std::to_wstring(GetCurrentProcessId());
  {
    RegistrySettings settings(key);
    // While the settings are set, each choice below is written to them.
    controller.setSettings(&settings);
    probe::pick(get(ControlId::kDialectBox), 2);
    probe::click(get(ControlId::kBackupBox));
    picked = dir / "脚本";
    probe::click(get(ControlId::kBrowseButton));
    // Detached before the settings go out of scope.
    controller.setSettings(nullptr);
    // Every value comes back as it went in, GBK bytes too.
    settings.setValue("其他", "\xc9\xcc\xc8\xcb");
    settings.setValue("空", "");
  }
  RegistrySettings again(key);
  EXPECT_EQ(again.value("其他"), "\xc9\xcc\xc8\xcb");
  EXPECT_EQ(again.value("空"), "");
  // A name never written gives nullopt.
  EXPECT_EQ(again.value("没有"), std::nullopt);

  // The first window goes, detaching the queue, before a second window takes it.
  window.reset();
  MainController next([](const std::string&) { return true; }, calls->poster());
  // The stored choices are read as soon as the settings are set.
  next.setSettings(&again);
  EXPECT_EQ(next.dialect(), Dialect::kGt);
  EXPECT_FALSE(next.backup());
  EXPECT_EQ(next.directory(), dir / "脚本");
  Win32MainWindow shownAgain(next, calls, {});
  // Item 2 of the box is Dialect::kGt, per the check above.
  EXPECT_EQ(SendMessageW(shownAgain.control(ControlId::kDialectBox), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Button_GetCheck(shownAgain.control(ControlId::kBackupBox)), BST_UNCHECKED);
  // The directory box shows the stored folder.
  EXPECT_EQ(probe::text(shownAgain.control(ControlId::kDirectoryBox)), path("脚本"));
  next.setSettings(nullptr);
  // The test's key is removed from the registry.
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
}  // namespace qx
