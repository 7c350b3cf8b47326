// The Win32 main window as its tests drive it: a window over a controller
// with a fake converter, the questions answered by the test, and helpers that
// click, type and read back what the window shows.
#ifndef QX_APP_WIN32_WINDOW_TEST_FIXTURE_H_
#define QX_APP_WIN32_WINDOW_TEST_FIXTURE_H_

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_test_support.h"
#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_calls.h"
#include "app/win32/window_probe.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"

namespace qx::test {

using form::ControlId;

// A control's place in the client area of `frame`.
inline form::Rect placeIn(HWND frame, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Its place relative to the tab control's corner.
inline form::Rect placeInTabs(HWND tabs, HWND control) {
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
    // The runs are kept in a history of the test's own, never the user's.
    controller.setHistoryFolder(history.path());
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
      if (whileAsked) whileAsked();
      return answer;
    });
    ShowWindow(window->handle(), SW_SHOWNORMAL);
  }

  HWND get(form::ControlId id) { return window->control(id); }
  int scale(int formPixels) { return MulDiv(formPixels, static_cast<int>(window->dpi()), 96); }
  form::Rect scaled(const form::Rect& r) {
    return {scale(r.x), scale(r.y), scale(r.width), scale(r.height)};
  }
  std::string shown(form::ControlId id) { return probe::text(get(id)); }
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
  TempDir history;
  Gate gate;
  std::vector<std::string> opened;
  std::optional<std::string> picked;
  std::vector<std::string> questions;
  bool answer = true;
  std::function<void()> whileAsked;  // what happens while a question is open
  std::shared_ptr<WindowCalls> calls;
  MainController controller;
  std::unique_ptr<Win32MainWindow> window;
};

}  // namespace qx::test

#endif  // QX_APP_WIN32_WINDOW_TEST_FIXTURE_H_
