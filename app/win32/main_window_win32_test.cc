#include "app/win32/main_window_win32.h"

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>
// After windows.h and the Win32 headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_test_support.h"
#include "app/win32/changes_window.h"
#include "app/win32/registry_settings.h"
#include "app/win32/window_probe.h"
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
    makeWindow();
  }
  ~Win32WindowTest() override {
    // The changes windows the test opened.
    while (HWND changes = FindWindowW(L"QxConvertChanges", nullptr)) DestroyWindow(changes);
  }

  void makeWindow() {
    window = std::make_unique<Win32MainWindow>(controller, calls,
                                               [this](HWND, const std::string&) { return picked; });
    // The questions are answered here, and kept to be checked.
    window->setQuestionBox([this](HWND owner, const std::string& question) {
      EXPECT_EQ(owner, window->handle());
      questions.push_back(question);
      return answer;
    });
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
  // Selects these rows of the list, and only them.
  void select(std::initializer_list<int> rows) {
    HWND list = get(ControlId::kResultList);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    for (const int row : rows) {
      ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED);
    }
  }
  // A key pressed on the focused control, through the window's keyboard
  // handling as the program's message loop does it; `modifiers` are held.
  void press(UINT key, std::initializer_list<UINT> modifiers = {}) {
    BYTE state[256] = {};
    for (const UINT m : modifiers) state[m] = 0x80;
    SetKeyboardState(state);
    const bool alt = std::ranges::find(modifiers, UINT{VK_MENU}) != modifiers.end();
    MSG m{GetFocus(), alt ? UINT{WM_SYSKEYDOWN} : UINT{WM_KEYDOWN},
          key,        alt ? LPARAM{1 << 29} : LPARAM{0},
          0,          {}};
    if (!window->translateKeys(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    BYTE none[256] = {};
    SetKeyboardState(none);
  }
  // Resizes the window and returns its client area.
  form::Rect resize(int width, int height) {
    SetWindowPos(window->handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(window->handle(), &client);
    return {0, 0, client.right, client.bottom};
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
  void waitUntilIdle() {
    ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  }
  // Whether the menu, as the window would show it now, has the command greyed.
  bool greyed(UINT command) {
    HMENU m = window->listMenu();
    const UINT state = GetMenuState(m, command, MF_BYCOMMAND);
    DestroyMenu(m);
    return (state & MF_GRAYED) != 0;
  }

  TempDir dir;
  Gate gate;
  std::vector<std::string> opened;
  std::optional<std::string> picked;
  std::vector<std::string> questions;
  bool answer = true;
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
  // A path may be typed in.
  EXPECT_FALSE(GetWindowLongW(directory, GWL_STYLE) & ES_READONLY);
  // Red text: what the window tells the box to draw with.
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(window->handle(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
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
  EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & LVS_SINGLESEL);
  wchar_t logClass[32] = {};
  GetClassNameW(get(ControlId::kLog), logClass, 32);
  EXPECT_EQ(lstrcmpiW(logClass, MSFTEDIT_CLASS), 0) << wideToUtf8(logClass);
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

// Whether two places share a pixel.
bool overlap(const form::Rect& a, const form::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const form::Rect& inner, const form::Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

TEST_F(Win32WindowTest, FollowsTheWindowsSizeAndDpi) {
  const form::Rect start = placeIn(nullptr, window->handle());
  resize(start.width + scale(100), start.height + scale(50));
  HWND tabs = get(ControlId::kTabs);
  // The directory box, the list and what is below the tabs take the width;
  // the list and the log share the height; the buttons keep their size.
  EXPECT_EQ(placeIn(window->handle(), tabs), scaled({8, 16, 924, 456}));
  EXPECT_EQ(placeIn(window->handle(), get(ControlId::kLog)), scaled({8, 474, 924, 118}));
  EXPECT_EQ(placeIn(window->handle(), get(ControlId::kStatus)), scaled({11, 596, 923, 19}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kResultList)), scaled({8, 136, 908, 315}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kDirectoryBox)), scaled({80, 48, 532, 24}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kBrowseButton)), scaled({620, 48, 80, 24}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kEspCommands)), scaled({8, 56, 184, 385}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kStartButton)), scaled({358, 84, 74, 28}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ListView_GetColumnWidth(get(ControlId::kResultList), i), scale(450));
  }

  // Smaller than the form, down to the least size the window takes.
  MINMAXINFO limits{};
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scale(858) - scale(win32::kShrinkLimit.width));
  EXPECT_EQ(limits.ptMinTrackSize.y, scale(626) - scale(win32::kShrinkLimit.height));

  // Moved to a monitor of half as many dots per inch again, at the place and
  // size the system suggests (on the test's small screen): laid out anew for
  // that size at that DPI, the list's columns too.
  const UINT before = window->dpi();
  const UINT after = before * 3 / 2;
  RECT suggested{10, 20, 10 + 1000, 20 + 740};
  SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(after, after),
               reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(window->dpi(), after);
  EXPECT_EQ(placeIn(nullptr, window->handle()), (form::Rect{10, 20, 1000, 740}));
  RECT client{};
  GetClientRect(window->handle(), &client);
  const win32::Size formClient{scale(858) - (1000 - client.right),
                               scale(626) - (740 - client.bottom)};
  const win32::Layout layout =
      win32::layOut({client.right, client.bottom}, formClient, static_cast<int>(after));
  for (const form::Control& c : form::controls()) {
    form::Rect want = layout.places[form::indexOf(c.id)];
    const form::Rect at = placeIn(window->handle(), get(c.id));
    if (c.id == ControlId::kDialectBox) want.height = at.height;
    EXPECT_EQ(at, want) << c.name;
  }
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kStartButton)), scaled({358, 84, 74, 28}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ListView_GetColumnWidth(get(ControlId::kResultList), i),
              layout.columns[static_cast<size_t>(i)]);
  }
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scale(858) - scale(win32::kShrinkLimit.width));
}

TEST_F(Win32WindowTest, EverySizeShowsEveryControlWholeAndApart) {
  MINMAXINFO limits{};
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const POINT least = limits.ptMinTrackSize;
  HWND tabs = get(ControlId::kTabs);
  const POINT sizes[] = {least,
                         {least.x + 37, least.y + 11},
                         {scale(700), scale(626)},
                         {scale(858), scale(500)},
                         {scale(1200), scale(626)},
                         {scale(858), scale(900)},
                         {scale(1400), scale(1000)}};
  for (int page : {0, 1}) {
    TabCtrl_SetCurSel(tabs, page);
    NMHDR change{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(window->handle(), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
    for (const POINT size : sizes) {
      const form::Rect client = resize(size.x, size.y);
      const std::string where = std::to_string(size.x) + "x" + std::to_string(size.y);
      // The tab control's pages, below its tabs.
      RECT pageArea{};
      GetWindowRect(tabs, &pageArea);
      TabCtrl_AdjustRect(tabs, FALSE, &pageArea);
      MapWindowPoints(nullptr, window->handle(), reinterpret_cast<POINT*>(&pageArea), 2);
      const form::Rect pages{pageArea.left, pageArea.top, pageArea.right - pageArea.left,
                             pageArea.bottom - pageArea.top};
      std::vector<std::pair<ControlId, form::Rect>> shownControls;
      for (const form::Control& c : form::controls()) {
        HWND control = get(c.id);
        if (!IsWindowVisible(control)) continue;
        const form::Rect at = placeIn(window->handle(), control);
        const std::string name = std::string(c.name) + " " + where;
        EXPECT_GT(at.width, 0) << name;
        EXPECT_GT(at.height, 0) << name;
        EXPECT_TRUE(inside(at, c.page == form::Page::kWindow ? client : pages)) << name;
        for (const auto& [other, otherAt] : shownControls) {
          // The page's controls lie on the tab control, and on nothing else.
          if (other == ControlId::kTabs && c.page != form::Page::kWindow) continue;
          EXPECT_FALSE(overlap(at, otherAt)) << name << " " << form::control(other).name;
        }
        shownControls.emplace_back(c.id, at);
      }
      // The form's controls of the page, and those below the tabs.
      EXPECT_EQ(shownControls.size(), page == 0 ? 13u : 10u) << where;
    }
  }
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

  // Each path below the chosen folder.
  EXPECT_THAT(probe::listRows(get(ControlId::kResultList)),
              ElementsAre(ElementsAre("Envir\\a.txt", "Envir\\a.txt.bak1"),
                          ElementsAre("Envir\\脚本\\商人.txt", "Envir\\脚本\\商人.txt.bak1")));
  // The converter's message is GBK; the log shows it decoded.
  EXPECT_THAT(shown(ControlId::kLog), ::testing::EndsWith(" ——\r\n提示 商人.txt\r\n"));
  // The warning in red, by the kind the run gave it.
  EXPECT_THAT(probe::redLines(get(ControlId::kLog)), ElementsAre(false, true));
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
  EXPECT_THAT(items, ElementsAre("打开选中文件", "恢复选中备份", "恢复所有备份", "查看改动"));

  // Without a selected row only "恢复所有备份" acts.
  select({});
  EXPECT_EQ(window->selectedRow(), -1);
  menu(Win32MainWindow::kOpenSelected);
  menu(Win32MainWindow::kRestoreSelected);
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_THAT(logLines(), ElementsAre("提示 b.txt"));
  EXPECT_EQ(shown(ControlId::kStatus), kStatusDone);

  notifyFromList(NM_CLICK);
  EXPECT_EQ(shown(ControlId::kStatus), "");

  select({2});
  notifyFromList(NM_DBLCLK);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt"));
  select({0});
  menu(Win32MainWindow::kOpenSelected);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt", dir / "Envir/a.txt"));

  // Several rows: the commands act on each, in the list's order.
  opened.clear();
  select({2, 0});
  EXPECT_THAT(window->selectedRows(), ElementsAre(0, 2));
  menu(Win32MainWindow::kOpenSelected);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/a.txt", dir / "Envir/脚本/商人.txt"));

  select({1, 2});
  menu(Win32MainWindow::kRestoreSelected);
  EXPECT_EQ(controller.task(), Task::kRestore);
  waitUntilIdle();
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");
  // Several rows restored together end in one line.
  EXPECT_THAT(logLines(), ElementsAre("提示 b.txt", "恢复完成"));

  menu(Win32MainWindow::kRestoreAll);
  waitUntilIdle();
  EXPECT_THAT(questions, ElementsAre(form::restoreAllQuestion(3)));
  EXPECT_EQ(logLines().back(), "全部恢复完成");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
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
  for (int i = 0; i < 20; ++i) {
    menu(Win32MainWindow::kRestoreAll);
    waitUntilIdle();
  }
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 420u);
  EXPECT_GT(shown(ControlId::kLog).size(), 40000u);
  EXPECT_EQ(lines.front(), path(folder + "0.txt") + " 恢复失败");
  EXPECT_EQ(lines.back(), "全部恢复完成");
  // Failures stand out in red, the rest in the usual colour.
  // The run's opening line first, plain.
  const std::vector<bool> red = probe::redLines(get(ControlId::kLog));
  ASSERT_EQ(red.size(), 421u);
  EXPECT_FALSE(red.front());
  EXPECT_TRUE(red[1]);
  EXPECT_TRUE(red[20]);
  EXPECT_FALSE(red[21]);
  EXPECT_FALSE(red.back());
  const auto first =
      static_cast<int>(SendMessageW(get(ControlId::kLog), EM_GETFIRSTVISIBLELINE, 0, 0));
  EXPECT_GT(first, 400);
}

TEST_F(Win32WindowTest, AppendsLinesInRedOrPlain) {
  window->appendLog("第一行", false);
  window->appendLog("写不进去", true);
  window->appendLog("第三行", false);
  EXPECT_THAT(logLines(), ElementsAre("第一行", "写不进去", "第三行"));
  EXPECT_THAT(probe::redLines(get(ControlId::kLog)), ElementsAre(false, true, false));
}

TEST_F(Win32WindowTest, ListShowsPathsBelowTheRunsFolderWithFullPathsAsTips) {
  const std::string deep = "Envir/" + std::string(30, 'd') + "/任务/商人.txt";
  file(deep, "DelMonHp d\r\n");
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/b.txt", "DelMonHp b\r\n");
  file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
  startRun();
  HWND list = get(ControlId::kResultList);
  const std::string deepShown = "Envir\\" + std::string(30, 'd') + "\\任务\\商人.txt";
  EXPECT_THAT(probe::listRows(list),
              ElementsAre(ElementsAre("Envir\\a.txt", "Envir\\a.txt.bak1"),
                          ElementsAre("Envir\\b.txt", "Envir\\b.txt.bak1"),
                          ElementsAre(deepShown, deepShown + ".bak1"),
                          ElementsAre("Envir\\脚本\\商人.txt", "Envir\\脚本\\商人.txt.bak1")));

  // The tip of a row: its file's full path, and its backup's.
  const auto tip = [this, list](int row) {
    std::wstring buffer(1024, L'x');
    NMLVGETINFOTIPW request{};
    request.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)),
                   static_cast<UINT>(LVN_GETINFOTIPW)};
    request.pszText = buffer.data();
    request.cchTextMax = static_cast<int>(buffer.size());
    request.iItem = row;
    SendMessageW(window->handle(), WM_NOTIFY, request.hdr.idFrom,
                 reinterpret_cast<LPARAM>(&request));
    buffer.resize(wcslen(buffer.c_str()));
    return wideToUtf8(buffer);
  };
  EXPECT_EQ(tip(2), path(deep) + "\r\n" + path(deep + ".bak1"));
  EXPECT_EQ(tip(0), path("Envir/a.txt") + "\r\n" + path("Envir/a.txt.bak1"));

  // Too long for its column: shortened in the middle, the file's name kept.
  ListView_SetColumnWidth(list, 0, scale(150));
  const std::string shortened = probe::listRows(list).at(2).at(0);
  EXPECT_NE(shortened.find("..."), std::string::npos) << shortened;
  EXPECT_TRUE(shortened.ends_with("\\商人.txt")) << shortened;
  EXPECT_TRUE(shortened.starts_with("Envir")) << shortened;
  EXPECT_LT(shortened.size(), deepShown.size());
  EXPECT_EQ(probe::listRows(list).at(0).at(0), "Envir\\a.txt");
  EXPECT_EQ(tip(2), path(deep) + "\r\n" + path(deep + ".bak1"));
  // The window's next size shares the width between the columns again.
  const form::Rect start = placeIn(nullptr, window->handle());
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
  EXPECT_THAT(probe::listRows(list), ElementsAre(ElementsAre("Envir\\new.txt", "")));
  EXPECT_EQ(tip(0), path("other/Envir/new.txt"));
}

TEST_F(Win32WindowTest, KeyboardReachesEveryControlAndEnterRuns) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  picked = dir.path();
  // Tab goes through the page's controls and those below it, and around.
  SetFocus(get(ControlId::kDirectoryBox));
  ASSERT_EQ(GetFocus(), get(ControlId::kDirectoryBox));
  std::vector<std::string> order;
  for (int i = 0; i < 9; ++i) {
    press(VK_TAB);
    std::string name = "?";
    for (const form::Control& k : form::controls()) {
      if (get(k.id) == GetFocus()) name = k.name;
    }
    order.push_back(name);
  }
  EXPECT_THAT(order, ElementsAre("按钮1", "选择框1", "组合框1", "按钮2", "按钮3", "超级列表框1",
                                 "编辑框2", "选择夹1", "编辑框1"));
  press(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(GetFocus(), get(ControlId::kTabs));

  // Escape, also in the log, leaves the window open.
  SetFocus(get(ControlId::kLog));
  press(VK_ESCAPE);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  ASSERT_TRUE(IsWindow(window->handle()));

  // Enter on "浏览..." browses; elsewhere it runs.
  SetFocus(get(ControlId::kBrowseButton));
  press(VK_RETURN);
  EXPECT_EQ(controller.directory(), dir.path());
  EXPECT_FALSE(controller.running());
  probe::pick(get(ControlId::kDialectBox), 0);
  SetFocus(get(ControlId::kResultList));
  press(VK_RETURN);
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  EXPECT_EQ(ListView_GetItemCount(get(ControlId::kResultList)), 1);

  // The shortcuts: Alt+K the backup box, Ctrl+Tab the other page, Alt+R runs
  // from there, Alt+B browses.
  press('K', {VK_MENU});
  EXPECT_FALSE(controller.backup());
  EXPECT_EQ(Button_GetCheck(get(ControlId::kBackupBox)), BST_UNCHECKED);
  press(VK_TAB, {VK_CONTROL});
  EXPECT_EQ(TabCtrl_GetCurSel(get(ControlId::kTabs)), 1);
  EXPECT_TRUE(IsWindowVisible(get(ControlId::kEspCommands)));
  file("Envir/b.txt", "DelMonHp b\r\n");
  press('R', {VK_MENU});
  EXPECT_EQ(TabCtrl_GetCurSel(get(ControlId::kTabs)), 0);
  ASSERT_TRUE(probe::pumpUntil([this] { return !controller.running(); }));
  EXPECT_THAT(probe::listRows(get(ControlId::kResultList)),
              ElementsAre(ElementsAre("Envir\\b.txt", "")));
  picked = dir / "Envir";
  press('B', {VK_MENU});
  EXPECT_EQ(controller.directory(), dir / "Envir");
}

TEST_F(Win32WindowTest, ClosingDuringARunAsksAndStopsCleanly) {
  for (int i = 0; i < 3; ++i) file("Envir/" + std::to_string(i) + ".txt", "DelMonHp a\r\n");
  bool closed = false;
  window->setClosedHook([&closed] { closed = true; });
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(probe::pumpUntil([this] { return gate.reached(); }));

  // No: the run goes on, the window stays.
  answer = false;
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_THAT(questions, ElementsAre(std::string(form::kStopQuestion)));
  EXPECT_TRUE(IsWindow(window->handle()));
  EXPECT_EQ(controller.task(), Task::kRun);

  // Yes: the run stops after the script it is on, shows its end, and the
  // window closes then; asked again meanwhile, it does not ask twice.
  answer = true;
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(IsWindow(window->handle()));
  gate.open();
  ASSERT_TRUE(probe::pumpUntil([&closed] { return closed; }));
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(controller.status(), kStatusStopped);
  // Each script is converted whole or not at all, its backup beside it.
  size_t converted = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Envir/" + std::to_string(i) + ".txt";
    if (readBytes(dir / name) == "DelMonHp a\r\n") continue;
    ++converted;
    EXPECT_EQ(readBytes(dir / name), "QXDelMonHp a \r\n");
    EXPECT_EQ(readBytes(dir / (name + ".bak1")), "DelMonHp a\r\n");
  }
  EXPECT_LT(converted, 3u);
}

TEST_F(Win32WindowTest, ClosingWhenIdleAsksNothing) {
  bool closed = false;
  window->setClosedHook([&closed] { closed = true; });
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(closed);
  EXPECT_THAT(questions, IsEmpty());
}

TEST_F(Win32WindowTest, RunWithoutBackupsAsksFirst) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  probe::click(get(ControlId::kBackupBox));
  answer = false;
  startRun();
  EXPECT_THAT(questions, ElementsAre(std::string(form::kNoBackupQuestion)));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp a\r\n");
  EXPECT_THAT(logLines(), IsEmpty());

  // The preview writes nothing: nothing to ask.
  probe::click(get(ControlId::kPreviewButton));
  waitUntilIdle();
  EXPECT_EQ(questions.size(), 1u);

  answer = true;
  startRun();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(Win32WindowTest, PreviewWritesNothingAndMarksItsRows) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  picked = dir.path();
  probe::click(get(ControlId::kBrowseButton));
  probe::pick(get(ControlId::kDialectBox), 0);
  probe::click(get(ControlId::kPreviewButton));
  EXPECT_EQ(controller.task(), Task::kPreview);
  EXPECT_FALSE(IsWindowEnabled(get(ControlId::kPreviewButton)));
  waitUntilIdle();
  EXPECT_TRUE(IsWindowEnabled(get(ControlId::kPreviewButton)));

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
  draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
  draw.clrText = RGB(1, 2, 3);
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  EXPECT_EQ(draw.clrText, RGB(128, 128, 128));
  std::wstring tip(1024, L'\0');
  NMLVGETINFOTIPW request{};
  request.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)),
                 static_cast<UINT>(LVN_GETINFOTIPW)};
  request.pszText = tip.data();
  request.cchTextMax = static_cast<int>(tip.size());
  request.iItem = 0;
  SendMessageW(window->handle(), WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
  EXPECT_THAT(wideToUtf8(tip.c_str()), ::testing::EndsWith("（预览，未写入）"));

  // Nothing to restore: the commands are greyed, and do nothing if sent.
  select({0});
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreSelected));
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreAll));
  EXPECT_FALSE(greyed(Win32MainWindow::kShowChanges));
  menu(Win32MainWindow::kRestoreSelected);
  menu(Win32MainWindow::kRestoreAll);
  EXPECT_FALSE(controller.running());
  EXPECT_THAT(questions, IsEmpty());

  // A run afterwards: its rows are plain again.
  startRun();
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  draw.clrText = RGB(1, 2, 3);
  SendMessageW(window->handle(), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  EXPECT_EQ(draw.clrText, RGB(1, 2, 3));
  EXPECT_FALSE(greyed(Win32MainWindow::kRestoreAll));
}

TEST_F(Win32WindowTest, RestoreAllGoesOnTheWorkerWithTheChoicesDisabled) {
  runOverThreeFiles();
  // Without a selected row there are no changes to show.
  select({});
  EXPECT_TRUE(greyed(Win32MainWindow::kShowChanges));
  answer = false;
  menu(Win32MainWindow::kRestoreAll);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");

  answer = true;
  menu(Win32MainWindow::kRestoreAll);
  EXPECT_THAT(questions, ElementsAre(form::restoreAllQuestion(3), form::restoreAllQuestion(3)));
  ASSERT_EQ(controller.task(), Task::kRestore);
  for (ControlId id : form::kRunChoices) {
    EXPECT_FALSE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
  EXPECT_TRUE(IsWindowVisible(get(ControlId::kProgressBar)));
  EXPECT_TRUE(greyed(Win32MainWindow::kRestoreAll));
  waitUntilIdle();
  for (ControlId id : form::kRunChoices) {
    EXPECT_TRUE(IsWindowEnabled(get(id))) << form::control(id).name;
  }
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
  HWND changes = FindWindowW(L"QxConvertChanges", nullptr);
  ASSERT_NE(changes, nullptr);
  EXPECT_EQ(GetWindow(changes, GW_OWNER), window->handle());
  EXPECT_EQ(probe::text(changes),
            std::string(form::kChangesTitle) + controller.changesOf(0)->label);
  EXPECT_TRUE(GetWindowLongW(changes, GWL_STYLE) & WS_THICKFRAME);
  HWND box = changesText(changes);
  EXPECT_TRUE(GetWindowLongW(box, GWL_STYLE) & ES_READONLY);

  // The controller's diff, line by line (GBK decoded), each by its mark.
  const std::vector<probe::LineLook> looks = probe::lineLooks(box);
  std::vector<std::string> texts;
  for (const auto& look : looks) texts.push_back(look.text);
  std::vector<std::string> want;
  const std::string diff = controller.changesOf(0)->diff();
  for (size_t at = 0; at < diff.size();) {
    const size_t end = diff.find('\n', at);
    if (end > at) want.push_back(diff.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(texts, want);
  ASSERT_THAT(texts, ::testing::Contains("-DelMonHp 商人"));
  ASSERT_THAT(texts, ::testing::Contains("+QXDelMonHp 商人 "));
  for (const auto& look : looks) {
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
  SendMessageW(window->handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_NE(FindWindowW(L"QxConvertChanges", nullptr), nullptr);
  EXPECT_THAT(opened, IsEmpty());
}

TEST_F(Win32WindowTest, MappingTablesListWhatEachCommandBecomes) {
  for (const Dialect d : kAllDialects) {
    HWND table = window->mappingTable(d);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(GetWindowLongW(table, GWL_STYLE) & LVS_REPORT);
    EXPECT_FALSE(IsWindowVisible(table));
    std::vector<std::vector<std::string>> want;
    for (const CommandMapping& m : commandMappings(d)) {
      want.push_back(
          {m.command, m.becomes.empty() ? std::string(form::kRemovedCommand) : m.becomes});
    }
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(probe::listRows(table), want) << dialectInfo(d).name;
  }
  // Shown on the page "说明", right of the command boxes, every text whole.
  press(VK_TAB, {VK_CONTROL});
  HWND tabs = get(ControlId::kTabs);
  const form::Rect box = placeInTabs(tabs, get(ControlId::kJixianCommands));
  for (const Dialect d : kAllDialects) {
    HWND table = window->mappingTable(d);
    EXPECT_TRUE(IsWindowVisible(table));
    const form::Rect at = placeInTabs(tabs, table);
    EXPECT_GE(at.x, box.x + box.width);
    EXPECT_GT(at.height, 0);
    for (int column = 0; column < 2; ++column) {
      const int width = ListView_GetColumnWidth(table, column);
      for (const auto& row : probe::listRows(table)) {
        const std::wstring text = *utf8ToWide(row[static_cast<size_t>(column)]);
        EXPECT_GE(width, ListView_GetStringWidth(table, text.c_str())) << row[0];
      }
    }
  }
}

TEST_F(Win32WindowTest, TypedDirectoryIsTheOneARunReads) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  probe::pick(get(ControlId::kDialectBox), 0);
  SetWindowTextW(get(ControlId::kDirectoryBox),
                 (L"  " + *utf8ToWide(displayPath(dir.path())) + L" ").c_str());
  EXPECT_EQ(controller.directory(), dir.path());
  probe::click(get(ControlId::kStartButton));
  waitUntilIdle();
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");

  SetWindowTextW(get(ControlId::kDirectoryBox), utf8ToWide(displayPath(dir / "没有"))->c_str());
  probe::click(get(ControlId::kStartButton));
  waitUntilIdle();
  EXPECT_EQ(logLines().back(), "目录不存在");
}

// The choices come back in the next session, from the registry.
TEST_F(Win32WindowTest, SettingsComeBackOnTheNextStart) {
  const std::wstring key = L"Software\\qxconvert-test-" + std::to_wstring(GetCurrentProcessId());
  {
    RegistrySettings settings(key);
    controller.setSettings(&settings);
    probe::pick(get(ControlId::kDialectBox), 2);
    probe::click(get(ControlId::kBackupBox));
    picked = dir / "脚本";
    probe::click(get(ControlId::kBrowseButton));
    controller.setSettings(nullptr);
    // Every value comes back as it went in, GBK bytes too.
    settings.setValue("其他", "\xc9\xcc\xc8\xcb");
    settings.setValue("空", "");
  }
  RegistrySettings again(key);
  EXPECT_EQ(again.value("其他"), "\xc9\xcc\xc8\xcb");
  EXPECT_EQ(again.value("空"), "");
  EXPECT_EQ(again.value("没有"), std::nullopt);

  window.reset();
  MainController next([](const std::string&) { return true; }, calls->poster());
  next.setSettings(&again);
  EXPECT_EQ(next.dialect(), Dialect::kGt);
  EXPECT_FALSE(next.backup());
  EXPECT_EQ(next.directory(), dir / "脚本");
  Win32MainWindow shownAgain(next, calls, {});
  EXPECT_EQ(SendMessageW(shownAgain.control(ControlId::kDialectBox), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Button_GetCheck(shownAgain.control(ControlId::kBackupBox)), BST_UNCHECKED);
  EXPECT_EQ(probe::text(shownAgain.control(ControlId::kDirectoryBox)), path("脚本"));
  next.setSettings(nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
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
