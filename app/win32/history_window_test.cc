/*
 * Drives the Win32 history dialog and the main window's 保存日志 through real windows, with probe
 * clicks. The fixture swaps the folder opener, save-path asker, warning and question box for
 * lambdas that record each call and return answers the test sets, so no system dialog or Explorer
 * appears. Each test opens the dialog through the main window's history button. It then checks the
 * list, log box and buttons against a HistoryPage read afresh from the same history file.
 */
#include "app/win32/history_window.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/form.h"
#include "app/core/history_page.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_probe.h"
#include "app/win32/window_test_fixture.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using form::ControlId;
using test::readBytes;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The window's ways to the history with the file dialog, Explorer and the
// warnings answered and kept by the test.
class Win32HistoryTest : public test::Win32WindowTest {
 protected:
  Win32HistoryTest() {
    Win32HistoryWindow::Calls historyCalls;
    historyCalls.openFolder = [this](const std::string& folder) {
      openedFolders.push_back(folder);
      return true;
    };
    // savePath is read at each ask, so a test sets it (through savedTo, or reset for a cancelled
    // dialog) before clicking; askedBy keeps which window owned the ask.
    historyCalls.askSavePath = [this](HWND owner) {
      askedBy.push_back(owner);
      return savePath;
    };
    historyCalls.warning = [this](HWND, const std::string& text) { warnings.push_back(text); };
    window->setHistoryCalls(historyCalls);
    // The dialog asks over itself, not over the main window.
    window->setQuestionBox([this](HWND, const std::string& question) {
      questions.push_back(question);
      return answer;
    });
  }
  // Destroys a dialog still open, so that no test leaves one behind for the window's own teardown.
  ~Win32HistoryTest() override { closeHistory(); }

  // EXPECT rather than ASSERT here, since gtest's ASSERT macros return from the function and so
  // work only in functions returning void.
  Win32HistoryWindow& openHistory() {
    probe::click(window->historyButton());
    EXPECT_NE(window->history(), nullptr);
    return *window->history();
  }
  // Closes by destroying the window directly, not through its close button.
  void closeHistory() {
    if (Win32HistoryWindow* shown = window->history()) DestroyWindow(shown->handle());
  }
  // A run with backups (the window's default) over two scripts, kept in the history.
  void runWithBackups() {
    file("Envir/a.txt", "DelMonHp a\r\n");
    file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
    startRun();
  }
  // Points the next save at `name` under the temp folder and returns the same path as it is shown,
  // the form a warning's text uses.
  std::string savedTo(const std::string& name) {
    savePath = utf8ToWide(displayPath(saved / name));
    return displayPath(saved / name);
  }

  TempDir saved;
  std::optional<std::wstring> savePath;
  std::vector<HWND> askedBy;
  std::vector<std::string> openedFolders;
  std::vector<std::string> warnings;
};

// The window's own buttons below the log, clear of it and of the status line.
TEST_F(Win32HistoryTest, TheButtonsStandBelowTheLog) {
  EXPECT_EQ(probe::text(window->historyButton()), kHistoryTitle);
  EXPECT_EQ(probe::text(window->saveLogButton()), kHistorySaveLogButton);
  const form::Rect log = test::placeIn(window->handle(), get(ControlId::kLog));
  const form::Rect status = test::placeIn(window->handle(), get(ControlId::kStatus));
  for (HWND button : {window->historyButton(), window->saveLogButton()}) {
    EXPECT_TRUE(IsWindowVisible(button));
    const form::Rect r = test::placeIn(window->handle(), button);
    // Each button's top is at or below the log's bottom, it starts right of the status line's
    // right edge, and it ends within the log's right edge.
    EXPECT_GE(r.y, log.y + log.height);
    EXPECT_GE(r.x, status.x + status.width);
    EXPECT_LE(r.x + r.width, log.x + log.width);
  }
}

TEST_F(Win32HistoryTest, ListsTheRunsWithTheSelectedOnesLog) {
  runWithBackups();
  Win32HistoryWindow& dialog = openHistory();
  EXPECT_EQ(probe::text(dialog.handle()), kHistoryTitle);
  EXPECT_EQ(GetWindow(dialog.handle(), GW_OWNER), window->handle());
  const HistoryPage page(history.path());
  ASSERT_EQ(page.runs().size(), 1u);
  EXPECT_THAT(probe::listRows(dialog.list()), ElementsAre(page.columns(0)));
  EXPECT_EQ(dialog.selectedRow(), 0);
  // The saved log line for line, as the box shows it.
  std::vector<std::string> savedLines;
  // Splits at '\n'; a last piece without a newline is kept, an empty one after a final newline is
  // not: "a\nb\n" gives {"a", "b"} (rest "a\nb\n", then "b\n", then "").
  std::string rest = page.log(0);
  for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
    savedLines.push_back(rest.substr(0, end));
  }
  if (!rest.empty()) savedLines.push_back(rest);
  EXPECT_EQ(probe::lines(dialog.logBox()), savedLines);
  EXPECT_FALSE(savedLines.empty());
  for (const auto button : {Win32HistoryWindow::kRestore, Win32HistoryWindow::kOpenFolder,
                            Win32HistoryWindow::kSaveLog}) {
    EXPECT_TRUE(IsWindowEnabled(dialog.button(button))) << button;
  }

  probe::click(dialog.button(Win32HistoryWindow::kOpenFolder));
  EXPECT_THAT(openedFolders, ElementsAre(page.folder(0)));

  // Opened again, it is the same dialog brought up.
  EXPECT_EQ(&openHistory(), &dialog);
  // kClose is IDCANCEL, so this is also what Escape does; the main window then holds no dialog.
  probe::click(dialog.button(Win32HistoryWindow::kClose));
  EXPECT_EQ(window->history(), nullptr);
}

TEST_F(Win32HistoryTest, RestoresARunAfterAsking) {
  runWithBackups();
  // Before the restore the file holds the run's converted text.
  ASSERT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
  Win32HistoryWindow& dialog = openHistory();
  const std::string question = *HistoryPage(history.path()).restoreQuestion(0);

  // Refused: the question is still asked, but no run starts and the file stays converted.
  answer = false;
  probe::click(dialog.button(Win32HistoryWindow::kRestore));
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");

  answer = true;
  probe::click(dialog.button(Win32HistoryWindow::kRestore));
  // One question for each click, the refused one and the accepted one alike.
  EXPECT_THAT(questions, ElementsAre(question, question));
  // The restore goes to the controller's worker, so the files are read only once it is idle.
  waitUntilIdle();
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_EQ(readBytes(dir / "Envir/脚本/商人.txt"), gbk("DelMonHp c\r\n"));
  // The end of the restore shows in the dialog: restored, nothing more to restore.
  ASSERT_NE(window->history(), nullptr);
  const HistoryPage page(history.path());
  EXPECT_THAT(probe::listRows(dialog.list()), ElementsAre(page.columns(0)));
  // The dialog follows the restore's end without reopening: the row's last column reads 已恢复 and
  // restoring again is disabled.
  EXPECT_EQ(page.columns(0).back(), "已恢复");
  EXPECT_FALSE(IsWindowEnabled(dialog.button(Win32HistoryWindow::kRestore)));
}

TEST_F(Win32HistoryTest, AnEmptyHistorySaysWhereRunsWouldBeKept) {
  Win32HistoryWindow& dialog = openHistory();
  // No runs: no rows, the page's text about where runs are kept in the log box, and only the close
  // button enabled.
  EXPECT_EQ(ListView_GetItemCount(dialog.list()), 0);
  EXPECT_EQ(probe::text(dialog.logBox()), HistoryPage(history.path()).emptyText());
  for (const auto button : {Win32HistoryWindow::kRestore, Win32HistoryWindow::kOpenFolder,
                            Win32HistoryWindow::kSaveLog}) {
    EXPECT_FALSE(IsWindowEnabled(dialog.button(button))) << button;
  }
  EXPECT_TRUE(IsWindowEnabled(dialog.button(Win32HistoryWindow::kClose)));
}

// 保存日志 of the window writes the log's lines as the core joins them, of
// the dialog the run's saved log; cancelled, nothing; unwritable, a warning.
TEST_F(Win32HistoryTest, SaveLogWritesTheLogShown) {
  runWithBackups();
  const std::vector<std::string> lines = controller.log();
  ASSERT_FALSE(lines.empty());

  savedTo("窗口.txt");
  probe::click(window->saveLogButton());
  // The main window's save asks over the main window itself.
  EXPECT_THAT(askedBy, ElementsAre(window->handle()));
  EXPECT_EQ(readBytes(saved / "窗口.txt"), logFileText(lines));

  Win32HistoryWindow& dialog = openHistory();
  savedTo("记录.txt");
  probe::click(dialog.button(Win32HistoryWindow::kSaveLog));
  // The dialog writes the run's saved log byte for byte, not the main window's lines.
  EXPECT_EQ(readBytes(saved / "记录.txt"), HistoryPage(history.path()).log(0));

  // A cancelled save writes nothing and warns of nothing.
  savePath.reset();
  probe::click(window->saveLogButton());
  EXPECT_THAT(warnings, IsEmpty());

  // A file inside a folder that does not exist cannot be written: one warning naming the path, and
  // no file is left there.
  const std::string missing = savedTo("没有/日志.txt");
  probe::click(window->saveLogButton());
  EXPECT_THAT(warnings, ElementsAre(saveLogFailedText(missing)));
  EXPECT_FALSE(fileExists(pathFromArgument(missing).value_or("")));
}

}  // namespace
}  // namespace qx
