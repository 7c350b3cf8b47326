// The page "说明" of the Win32 window laid out from the texts it shows.
#include "app/win32/notes_page.h"
// After windows.h (from the header), which they need.
#include <commctrl.h>
// After windows.h and the Win32 headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/form.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_basics.h"
#include "app/win32/window_test_fixture.h"
#include "convert/dialect.h"

namespace qx {
namespace {

using form::ControlId;
using test::placeIn;
using test::Win32WindowTest;

// The width of `text`'s widest line in `window`'s font, as the system measures it.
int widestLine(HWND window, std::string_view text) {
  HDC dc = GetDC(window);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  int widest = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    const std::wstring line = win32::wide(text.substr(start, end - start));
    SIZE size{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
    start = end + 2;
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return widest;
}

int clientWidth(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.right;
}

struct Widths {
  std::array<int, form::kDialectCount> boxes{};
  std::array<int, form::kDialectCount> tables{};
};

class NotesPageTest : public Win32WindowTest {
 protected:
  // Checks that the page shows every text whole, and returns the widths of
  // its boxes and tables.
  Widths expectEveryTextWhole(const std::string& where) {
    Widths widths;
    const form::Rect tabs = placeIn(window->handle(), get(ControlId::kTabs));
    for (std::size_t i = 0; i < form::kDialectCount; ++i) {
      const DialectInfo& dialect = dialectInfo(kAllDialects[i]);
      // Each command box at least as wide as its longest command.
      HWND box = get(form::notesBox(i));
      EXPECT_TRUE(IsWindowVisible(box)) << where;
      const auto margins = static_cast<DWORD>(SendMessageW(box, EM_GETMARGINS, 0, 0));
      EXPECT_GE(clientWidth(box) - LOWORD(margins) - HIWORD(margins),
                widestLine(box, dialect.commands))
          << where << " " << dialect.id;
      // Each table's last column, "转换为", inside the table and wide
      // enough for its heading and texts.
      HWND table = window->mappingTable(kAllDialects[i]);
      EXPECT_TRUE(IsWindowVisible(table)) << where;
      const int first = ListView_GetColumnWidth(table, 0);
      const int last = ListView_GetColumnWidth(table, 1);
      EXPECT_LE(first + last, clientWidth(table)) << where << " " << dialect.id;
      EXPECT_GE(last, ListView_GetStringWidth(table, L"转换为")) << where << " " << dialect.id;
      for (const CommandMapping& m : commandMappings(kAllDialects[i])) {
        const std::wstring becomes = win32::wide(m.becomes);
        EXPECT_GE(last, ListView_GetStringWidth(table, becomes.c_str()))
            << where << " " << m.becomes;
      }
      // Both inside the tab control.
      for (HWND shown : {box, table}) {
        const form::Rect at = placeIn(window->handle(), shown);
        EXPECT_GE(at.x, tabs.x) << where;
        EXPECT_LE(at.x + at.width, tabs.x + tabs.width) << where;
        EXPECT_GT(at.height, 0) << where;
      }
      widths.boxes[i] = placeIn(window->handle(), box).width;
      widths.tables[i] = placeIn(window->handle(), table).width;
    }
    return widths;
  }
};

// At the window's first size every command and both columns of every table
// show whole; maximised, every box and table is wider and still so.
TEST_F(NotesPageTest, EveryNameWholeAtTheFirstSizeAndWiderMaximised) {
  press(VK_TAB, {VK_CONTROL});
  ASSERT_EQ(TabCtrl_GetCurSel(get(ControlId::kTabs)), 1);
  const Widths first = expectEveryTextWhole("first size");
  const int firstWidth = clientWidth(window->handle());

  ShowWindow(window->handle(), SW_MAXIMIZE);
  ASSERT_TRUE(IsZoomed(window->handle()));
  ASSERT_GT(clientWidth(window->handle()), firstWidth);
  const Widths maximised = expectEveryTextWhole("maximised");
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    EXPECT_GT(maximised.boxes[i], first.boxes[i]) << i;
    EXPECT_GT(maximised.tables[i], first.tables[i]) << i;
  }

  // Back to the first size, back to the first widths.
  ShowWindow(window->handle(), SW_RESTORE);
  const Widths restored = expectEveryTextWhole("restored");
  EXPECT_EQ(restored.boxes, first.boxes);
  EXPECT_EQ(restored.tables, first.tables);
}

// At one and a half times the DPI the texts are measured anew in the larger
// font: still every name whole.
TEST_F(NotesPageTest, EveryNameWholeAtAHigherDpi) {
  press(VK_TAB, {VK_CONTROL});
  const UINT after = window->dpi() * 3 / 2;
  RECT suggested{0, 0, MulDiv(858, static_cast<int>(after), 96),
                 MulDiv(626, static_cast<int>(after), 96)};
  SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(after, after),
               reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(window->dpi(), after);
  expectEveryTextWhole("at " + std::to_string(after) + " DPI");
}

}  // namespace
}  // namespace qx
