#include "app/win32/main_window_win32.h"

#include <commctrl.h>
#include <windowsx.h>
// After windows.h and the Win32 headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/app_test_support.h"
#include "app/win32/window_probe.h"
#include "convert/dialect.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"
#include "testing/test_support.h"
#include "text/encoding.h"
#include "version.h"

namespace qx {
namespace {

using form::ControlId;
using test::Gate;
using test::readBytes;
using test::TempDir;
using test::Wait;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A control's place in the client area of `frame`.
form::Rect placeIn(HWND frame, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Its place relative to the tab control's corner.
form::Rect placeInTabs(HWND tabs, HWND control) {
  const form::Rect c = placeIn(GetParent(control), control);
  const form::Rect t = placeIn(GetParent(tabs), tabs);
  return {c.x - t.x, c.y - t.y, c.width, c.height};
}

class Win32WindowTest : public ::testing::Test {
 protected:
  Win32WindowTest()
      : calls(std::make_shared<WindowCalls>()),
        controller(
            [this](const std::string& path) {
              opened.push_back(path);
              return true;
            },
            calls->poster()) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    controller.setConverterFactory(test::fakeConverters(&gate));
    window = std::make_unique<Win32MainWindow>(controller, calls,
                                               [this](HWND, const std::string&) { return picked; });
    ShowWindow(window->handle(), SW_SHOWNORMAL);
  }

  HWND get(ControlId id) { return window->control(id); }
  int scale(int formPixels) { return MulDiv(formPixels, static_cast<int>(window->dpi()), 96); }
  form::Rect scaled(const form::Rect& r) {
    return {scale(r.x), scale(r.y), scale(r.width), scale(r.height)};
  }
  std::string shown(ControlId id) { return probe::text(get(id)); }
  // The log's lines but those that open each run with its time and folder.
  std::vector<std::string> logLines() {
    std::vector<std::string> lines = probe::lines(get(ControlId::kLog));
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("—— "); });
    return lines;
  }
  std::string path(const std::string& relative) { return displayPath(dir / relative); }

  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  // Picks the folder and the dialect and clicks "替换", as a user does; waits,
  // unless told not to, until the run has ended.
  void startRun(Wait wait = Wait::kUntilEnded) {
    picked = dir.path();
    probe::click(get(ControlId::kBrowseButton));
    probe::pick(get(ControlId::kDialectBox), 0);
    probe::click(get(ControlId::kStartButton));
    if (wait == Wait::kUntilEnded) {
      ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
    }
  }
  void runOverThreeFiles() {
    file("Envir/a.txt", "DelMonHp a\r\n");
    file("Envir/b.txt", "MSG\r\nDelMonHp b\r\n");
    file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
    startRun();
    ASSERT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 3);
  }
  void select(int row) {
    HWND list = get(ControlId::kResultList);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    if (row >= 0) ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED);
  }
  // The notification the list view sends its window for a mouse event.
  void notifyFromList(UINT code) {
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = get(ControlId::kResultList);
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(n.hdr.hwndFrom));
    n.hdr.code = code;
    n.iItem = -1;
    SendMessageW(window->handle(), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
  }
  void menu(UINT command) { SendMessageW(window->handle(), WM_COMMAND, command, 0); }

  TempDir dir;
  Gate gate;
  std::vector<std::string> opened;
  std::optional<std::string> picked;
  std::shared_ptr<WindowCalls> calls;
  MainController controller;
  std::unique_ptr<Win32MainWindow> window;
};

TEST_F(Win32WindowTest, ShowsTheFormsControlsAtTheirPlaces) {
  // The version is the build's own (project() in CMakeLists.txt).
  EXPECT_EQ(probe::text(window->handle()), "QX脚本替换 V" + std::string(kVersion));
  EXPECT_EQ(placeIn(nullptr, window->handle()), scaled(form::kWindow));

  HWND tabs = get(ControlId::kTabs);
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 2);
  for (int i = 0; i < 2; ++i) {
    wchar_t text[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    TabCtrl_GetItem(tabs, i, &item);
    EXPECT_EQ(wideToUtf8(text), form::kTabTexts[i]);
  }
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);

  // Each page shows its own controls, at the form's places, with its texts.
  for (int page : {0, 1}) {
    TabCtrl_SetCurSel(tabs, page);
    NMHDR change{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(window->handle(), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
    for (const form::Control& c : form::controls()) {
      const std::string name(c.name);
      HWND control = get(c.id);
      form::Rect at = c.page == form::Page::kWindow ? placeIn(window->handle(), control)
                                                    : placeInTabs(tabs, control);
      form::Rect want = scaled(c.place);
      if (c.id == ControlId::kDialectBox)
        want.height = at.height;  // follows the font, checked below
      EXPECT_EQ(at, want) << name;
      const bool onPage =
          c.page == form::Page::kWindow || (c.page == form::Page::kReplace) == (page == 0);
      EXPECT_EQ(IsWindowVisible(control) != FALSE, onPage && c.id != ControlId::kProgressBar)
          << name;
      if (!c.text.empty()) {
        EXPECT_EQ(probe::text(control), c.text) << name;
      }
    }
  }

  HWND directory = get(ControlId::kDirectoryBox);
  EXPECT_EQ(shown(ControlId::kDirectoryBox), "");
  EXPECT_TRUE(GetWindowLongW(directory, GWL_STYLE) & ES_READONLY);
  // Red text: what the window tells the box to draw with.
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(directory));
  EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
  SendMessageW(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(get(ControlId::kLog)));
  EXPECT_NE(GetTextColor(dc), RGB(255, 0, 0));
  DeleteDC(dc);

  HWND dialects = get(ControlId::kDialectBox);
  ASSERT_EQ(SendMessageW(dialects, CB_GETCOUNT, 0, 0), 3);
  const char* names[] = {"ESP脚本", "极限", "GT脚本"};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[32] = {};
    SendMessageW(dialects, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(wideToUtf8(text), names[i]);
  }
  // Nothing is picked for the user: converting with the wrong dialect rewrites scripts.
  EXPECT_EQ(SendMessageW(dialects, CB_GETCURSEL, 0, 0), CB_ERR);
  RECT closed{};
  GetWindowRect(dialects, &closed);
  EXPECT_NEAR(closed.bottom - closed.top, scale(20), 1);
  // Backups are on unless the user turns them off.
  EXPECT_EQ(Button_GetCheck(get(ControlId::kBackupBox)), BST_CHECKED);

  HWND list = get(ControlId::kResultList);
  EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & LVS_REPORT);
  ASSERT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 2);
  for (int i = 0; i < 2; ++i) {
    wchar_t text[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 32;
    ListView_GetColumn(list, i, &column);
    EXPECT_EQ(wideToUtf8(text), form::kListColumns[i]);
    EXPECT_EQ(ListView_GetColumnWidth(list, i), scale(400));
  }
  EXPECT_EQ(ListView_GetItemCount(list), 0);

  for (const form::NotesBox& notes : form::kNotesBoxes) {
    EXPECT_EQ(shown(notes.box), dialectInfo(notes.dialect).commands)
        << form::control(notes.box).name;
    EXPECT_EQ(shown(notes.label), dialectInfo(notes.dialect).commandsCaption)
        << form::control(notes.label).name;
  }
  for (ControlId id : {ControlId::kLog, ControlId::kEspCommands, ControlId::kGtCommands,
                       ControlId::kJixianCommands}) {
    const LONG style = GetWindowLongW(get(id), GWL_STYLE);
    const std::string_view name = form::control(id).name;
    EXPECT_TRUE(style & ES_READONLY) << name;
    EXPECT_TRUE(style & ES_MULTILINE) << name;
    EXPECT_TRUE(style & WS_VSCROLL) << name;
  }
  EXPECT_EQ(shown(ControlId::kLog), "");
  EXPECT_EQ(shown(ControlId::kStatus), "");
}

TEST_F(Win32WindowTest, GrowsWithTheWindowAndFollowsItsDpi) {
  const form::Rect start = placeIn(nullptr, window->handle());
  SetWindowPos(window->handle(), nullptr, 0, 0, start.width + scale(100), start.height + scale(50),
               SWP_NOMOVE | SWP_NOZORDER);
  HWND tabs = get(ControlId::kTabs);
  EXPECT_EQ(placeIn(window->handle(), tabs), scaled({8, 16, 924, 481}));
  EXPECT_EQ(placeIn(window->handle(), get(ControlId::kLog)), scaled({8, 499, 924, 93}));
  EXPECT_EQ(placeIn(window->handle(), get(ControlId::kStatus)), scaled({11, 596, 923, 19}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kResultList)), scaled({8, 136, 908, 340}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kEspCommands)), scaled({8, 56, 184, 410}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kStartButton)), scaled({358, 84, 74, 28}));

  // Not below the form's size.
  MINMAXINFO limits{};
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scale(858));
  EXPECT_EQ(limits.ptMinTrackSize.y, scale(626));

  // Moved to a monitor of half as many dots per inch again: everything
  // scales, the list's columns too.
  const UINT before = window->dpi();
  const UINT after = before * 3 / 2;
  RECT suggested{10, 20, 10 + MulDiv(858, static_cast<int>(after), 96),
                 20 + MulDiv(626, static_cast<int>(after), 96)};
  SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(after, after),
               reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(window->dpi(), after);
  EXPECT_EQ(placeIn(nullptr, window->handle()),
            (form::Rect{10, 20, suggested.right - 10, suggested.bottom - 20}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kStartButton)), scaled({358, 84, 74, 28}));
  EXPECT_EQ(placeIn(window->handle(), get(ControlId::kLog)), scaled({8, 449, 824, 93}));
  EXPECT_EQ(ListView_GetColumnWidth(get(ControlId::kResultList), 0), scale(400));
}

TEST_F(Win32WindowTest, RunThroughTheWindowsOwnMessages) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  gate.close();
  startRun(Wait::kNo);
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir.path()));

  // While the run is held, the window answers but takes no new choices.
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));
  for (ControlId id : {ControlId::kBrowseButton, ControlId::kStartButton, ControlId::kDialectBox,
                       ControlId::kBackupBox}) {
    EXPECT_FALSE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  EXPECT_TRUE(IsWindowEnabled(get(ControlId::kResultList)));
  EXPECT_TRUE(IsWindowVisible(get(ControlId::kProgressBar)));
  EXPECT_EQ(shown(ControlId::kStatus), "");
  gate.open();
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));

  EXPECT_THAT(
      probe::listRows(get(ControlId::kResultList)),
      ElementsAre(ElementsAre(path("Envir/a.txt"), path("Envir/a.txt.bak1")),
                  ElementsAre(path("Envir/脚本/商人.txt"), path("Envir/脚本/商人.txt.bak1"))));
  // The converter's message is GBK; the log shows it decoded.
  EXPECT_THAT(shown(ControlId::kLog), ::testing::EndsWith(" ——\r\n提示 商人.txt\r\n"));
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);
  EXPECT_EQ(shown(ControlId::kProgressLabel), "已检查 3 个脚本，已转换 2 个，失败 0 个，警告 1 个");
  for (ControlId id : {ControlId::kBrowseButton, ControlId::kStartButton, ControlId::kDialectBox,
                       ControlId::kBackupBox}) {
    EXPECT_TRUE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  EXPECT_FALSE(IsWindowVisible(get(ControlId::kProgressBar)));
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");

  // Backups off, no dialect: the list and the status are cleared, then the message.
  probe::click(get(ControlId::kBackupBox));
  EXPECT_FALSE(controller.backup());
  probe::pick(get(ControlId::kDialectBox), -1);
  EXPECT_EQ(controller.dialect(), std::nullopt);
  probe::click(get(ControlId::kStartButton));
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 0);
  EXPECT_EQ(shown(ControlId::kStatus), "");
  EXPECT_THAT(logLines(), ElementsAre("提示 商人.txt", "请选择脚本类型"));

  // A cancelled folder dialog keeps the directory.
  picked.reset();
  probe::click(get(ControlId::kBrowseButton));
  EXPECT_EQ(shown(ControlId::kDirectoryBox), displayPath(dir.path()));
}

TEST_F(Win32WindowTest, ListMenuAndMouseCommands) {
  runOverThreeFiles();
  HMENU listMenu = Win32MainWindow::createListMenu();
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(listMenu); ++i) {
    wchar_t text[32] = {};
    GetMenuStringW(listMenu, static_cast<UINT>(i), text, 32, MF_BYPOSITION);
    items.push_back(wideToUtf8(text));
    EXPECT_EQ(GetMenuItemID(listMenu, i), Win32MainWindow::kOpenSelected + static_cast<UINT>(i));
  }
  DestroyMenu(listMenu);
  EXPECT_THAT(items, ElementsAre("打开选中文件", "恢复选中备份", "恢复所有备份"));

  // Without a selected row only "恢复所有备份" acts.
  select(-1);
  EXPECT_EQ(window->selectedRow(), -1);
  menu(Win32MainWindow::kOpenSelected);
  menu(Win32MainWindow::kRestoreSelected);
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_THAT(logLines(), ElementsAre("提示 b.txt"));
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);

  notifyFromList(NM_CLICK);
  EXPECT_EQ(shown(ControlId::kStatus), "");

  select(2);
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt"));
  select(0);
  menu(Win32MainWindow::kOpenSelected);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt", dir / "Envir/a.txt"));

  writeBytes(dir / "Envir/b.txt", "edited");
  select(1);
  menu(Win32MainWindow::kRestoreSelected);
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");
  EXPECT_EQ(logLines().back(), "恢复完成");

  menu(Win32MainWindow::kRestoreAll);
  EXPECT_EQ(logLines().back(), "全部恢复完成");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 3);
}

TEST_F(Win32WindowTest, LogKeepsEveryLineAndShowsTheLast) {
  // Rows without backups: each "恢复所有备份" logs a long line for each.
  const std::string folder = "Envir/" + std::string(100, 'x') + "/";
  for (int i = 0; i < 20; ++i) file(folder + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  probe::click(get(ControlId::kBackupBox));
  startRun();
  ASSERT_EQ(controller.rows().size(), 20u);
  // Together more than an edit box holds by default (32767 characters).
  for (int i = 0; i < 20; ++i) menu(Win32MainWindow::kRestoreAll);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 420u);
  EXPECT_GT(shown(ControlId::kLog).size(), 40000u);
  EXPECT_EQ(lines.front(), path(folder + "0.txt") + " 恢复失败");
  EXPECT_EQ(lines.back(), "全部恢复完成");
  const auto first =
      static_cast<int>(SendMessageW(get(ControlId::kLog), EM_GETFIRSTVISIBLELINE, 0, 0));
  EXPECT_GT(first, 400);
}

TEST_F(Win32WindowTest, ClosingDuringARunDropsItsLateReports) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/b.txt", "DelMonHp b\r\n");
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(get(ControlId::kResultList)));
  gate.open();
  // The run goes on to its end; its reports find no window and are dropped.
  ASSERT_TRUE(probe::pumpUntil([this] {
    return fileExists(dir / "Envir/b.txt.bak1") &&
           readBytes(dir / "Envir/b.txt") != "DelMonHp b\r\n";
  }));
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_THAT(controller.rows(), IsEmpty());
  EXPECT_TRUE(controller.running());  // until the controller goes, joining the run
}

// Calls posted from another thread arrive in order, however many; none
// arrive once the window has gone.
TEST(WindowCallsTest, DeliversInOrderThroughTheMessageQueue) {
  auto calls = std::make_shared<WindowCalls>();
  WNDCLASSW c{};
  c.lpszClassName = L"QxCallsTest";
  c.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* queue = reinterpret_cast<WindowCalls*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (m == WindowCalls::kMessage && queue) {
      queue->runPending();
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  RegisterClassW(&c);
  HWND target =
      CreateWindowW(L"QxCallsTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  SetWindowLongPtrW(target, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(calls.get()));

  std::vector<int> seen;
  const PostToWindowThread post = calls->poster();
  post([&seen] { seen.push_back(-1); });  // before the window: waits for it
  calls->attach(target);
  // More than a thread's message queue takes (10000 messages).
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) post([&seen, i] { seen.push_back(i); });
  });
  worker.join();
  ASSERT_TRUE(probe::pumpUntil([&] { return seen.size() == 20001; }));
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(seen[static_cast<size_t>(i) + 1], i);

  calls->detach();
  post([&seen] { seen.push_back(-2); });
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(seen.size(), 20001u);
  DestroyWindow(target);
}

}  // namespace
}  // namespace qx
