// The window's controls: their places, sizes, texts and keys.
#include "app/win32/main_window_win32.h"
// After windows.h (from the header), which they need.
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

#include "app/core/app_test_support.h"
#include "app/win32/changes_window.h"
#include "app/win32/registry_settings.h"
#include "app/win32/window_layout.h"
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

// The pixels of the dialect box's field, as the box draws itself.
std::vector<COLORREF> fieldPixels(HWND box) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(GetComboBoxInfo(box, &info));
  RECT whole{};
  GetClientRect(box, &whole);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, whole.right, whole.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  std::vector<COLORREF> pixels;
  for (LONG y = info.rcItem.top; y < info.rcItem.bottom; ++y) {
    for (LONG x = info.rcItem.left; x < info.rcItem.right; ++x)
      pixels.push_back(GetPixel(dc, x, y));
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

// Until a dialect is chosen its box says "请选择", on every system (under
// Wine a cue banner stays blank).
TEST_F(Win32WindowTest, DialectBoxPromptsUntilADialectIsChosen) {
  HWND box = get(ControlId::kDialectBox);
  ASSERT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
  const std::vector<COLORREF> prompted = fieldPixels(box);
  ASSERT_FALSE(prompted.empty());
  const COLORREF background = prompted.front();
  const auto drawn = std::ranges::count_if(prompted, [&](COLORREF c) { return c != background; });
  EXPECT_GT(drawn, 20) << "the field is blank";
  // A chosen dialect shows its own name, not the prompt over it.
  probe::pick(box, 1);
  const std::vector<COLORREF> chosen = fieldPixels(box);
  EXPECT_NE(chosen, prompted);
}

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

  RECT client{};
  GetClientRect(window->handle(), &client);
  win32::Layout besideLogButtons =
      win32::layOut({client.right, client.bottom}, {client.right, client.bottom},
                    static_cast<int>(window->dpi()));
  const win32::LogButtonPlaces logButtons =
      win32::placeLogButtons(besideLogButtons, static_cast<int>(window->dpi()));
  EXPECT_EQ(placeIn(window->handle(), window->historyButton()), logButtons.history);
  EXPECT_EQ(placeIn(window->handle(), window->saveLogButton()), logButtons.saveLog);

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
      // The status line and the progress row leave room for "记录" and "保存日志".
      if (c.page == form::Page::kWindow) want = besideLogButtons.places[form::indexOf(c.id)];
      if (c.id == ControlId::kDialectBox)
        want.height = at.height;  // follows the font, checked below
      // The page "说明"'s are placed from the texts they show (notes_page_test.cc).
      if (c.page != form::Page::kNotes) {
        EXPECT_EQ(at, want) << name;
      }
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
  // Red text only for a folder that is not there: what the window tells the
  // box to draw with.
  HDC dc = CreateCompatibleDC(nullptr);
  const auto boxColour = [&] {
    SetTextColor(dc, RGB(1, 2, 3));
    SendMessageW(window->handle(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(directory));
    return GetTextColor(dc);
  };
  EXPECT_NE(boxColour(), RGB(255, 0, 0));
  SetWindowTextW(directory, utf8ToWide(displayPath(dir / "没有"))->c_str());
  EXPECT_EQ(boxColour(), RGB(255, 0, 0));
  SetWindowTextW(directory, utf8ToWide(displayPath(dir.path()))->c_str());
  EXPECT_NE(boxColour(), RGB(255, 0, 0));
  SetWindowTextW(directory, L"");
  SendMessageW(window->handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(get(ControlId::kLog)));
  EXPECT_NE(GetTextColor(dc), RGB(255, 0, 0));
  DeleteDC(dc);

  HWND dialects = get(ControlId::kDialectBox);
  ASSERT_EQ(SendMessageW(dialects, CB_GETCOUNT, 0, 0), std::ssize(kAllDialects));
  for (std::size_t i = 0; i < std::size(kAllDialects); ++i) {
    wchar_t text[32] = {};
    SendMessageW(dialects, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(wideToUtf8(text), dialectInfo(kAllDialects[i]).name);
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

  // The page "说明": each dialect's commands, in the order of the dialect box.
  std::vector<ControlId> boxes = {ControlId::kLog};
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    const DialectInfo& dialect = dialectInfo(kAllDialects[i]);
    EXPECT_EQ(shown(form::notesBox(i)), dialect.commands) << dialect.id;
    EXPECT_EQ(shown(form::notesLabel(i)), dialect.commandsCaption) << dialect.id;
    boxes.push_back(form::notesBox(i));
    // Each command on a line of its own, never broken over two: as many
    // lines shown as the list has.
    const std::string_view commands = dialect.commands;
    const auto lines = std::ranges::count(commands, '\n') + 1;
    EXPECT_EQ(SendMessageW(get(form::notesBox(i)), EM_GETLINECOUNT, 0, 0), lines) << dialect.id;
  }
  EXPECT_EQ(shown(form::notesLabel(1)), "支持转换的 极限 命令：");
  for (ControlId id : boxes) {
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
  // The status line up to "记录", which keeps its size at the log's right end.
  const form::Rect status = placeIn(window->handle(), get(ControlId::kStatus));
  const form::Rect historyButton = placeIn(window->handle(), window->historyButton());
  EXPECT_EQ((form::Rect{status.x, status.y, 0, status.height}), scaled({11, 596, 0, 19}));
  EXPECT_LT(status.x + status.width, historyButton.x);
  const form::Rect saveLog = placeIn(window->handle(), window->saveLogButton());
  const form::Rect log = placeIn(window->handle(), get(ControlId::kLog));
  EXPECT_EQ(saveLog.x + saveLog.width, log.x + log.width);
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kResultList)), scaled({8, 136, 908, 315}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kDirectoryBox)), scaled({80, 48, 532, 24}));
  EXPECT_EQ(placeInTabs(tabs, get(ControlId::kBrowseButton)), scaled({620, 48, 80, 24}));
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
  win32::Layout layout =
      win32::layOut({client.right, client.bottom}, formClient, static_cast<int>(after));
  const win32::LogButtonPlaces buttonsAfter =
      win32::placeLogButtons(layout, static_cast<int>(after));
  EXPECT_EQ(placeIn(window->handle(), window->historyButton()), buttonsAfter.history);
  for (const form::Control& c : form::controls()) {
    form::Rect want = layout.places[form::indexOf(c.id)];
    const form::Rect at = placeIn(window->handle(), get(c.id));
    if (c.id == ControlId::kDialectBox) want.height = at.height;
    // The page "说明"'s follow their texts (notes_page_test.cc).
    if (c.page != form::Page::kNotes) {
      EXPECT_EQ(at, want) << c.name;
    }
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
      EXPECT_EQ(shownControls.size(), page == 0 ? 15u : 10u) << where;
    }
  }
}

TEST_F(Win32WindowTest, KeyboardReachesEveryControlAndEnterRuns) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  picked = dir.path();
  // Tab goes through the page's controls and those below it, and around.
  SetFocus(get(ControlId::kDirectoryBox));
  ASSERT_EQ(GetFocus(), get(ControlId::kDirectoryBox));
  std::vector<std::string> order;
  for (int i = 0; i < 12; ++i) {
    press(VK_TAB);
    std::string name = "?";
    for (const form::Control& k : form::controls()) {
      if (get(k.id) == GetFocus()) name = k.name;
    }
    if (GetFocus() == window->historyButton()) name = "记录";
    if (GetFocus() == window->saveLogButton()) name = "保存日志";
    order.push_back(name);
  }
  EXPECT_THAT(order,
              ElementsAre("按钮1", "选择框1", "组合框1", "按钮2", "按钮3", "选择框2", "超级列表框1",
                          "编辑框2", "记录", "保存日志", "选择夹1", "编辑框1"));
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
  EXPECT_TRUE(IsWindowVisible(get(form::notesBox(0))));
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
  const form::Rect box = placeInTabs(tabs, get(form::notesBox(form::kDialectCount - 1)));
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

}  // namespace
}  // namespace qx
