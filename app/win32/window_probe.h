// Drives the Win32 window as a user does, through its controls' own messages,
// and reads back what it shows; linked into the tests and their driver
// (gui_test_run.exe) only.
#ifndef QX_APP_WIN32_WINDOW_PROBE_H_
#define QX_APP_WIN32_WINDOW_PROBE_H_

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/main_window_win32.h"

namespace qx::probe {

// The text of a window or control, UTF-8.
std::string text(HWND control);
// The cells of a list view, UTF-8, row by row.
std::vector<std::vector<std::string>> listRows(HWND list);
// The lines of a multi-line edit box, without line ends (a last empty line
// after the final CR LF is not one).
std::vector<std::string> lines(HWND box);
// How a line of a rich edit box shows: its text (UTF-8), its colour (none:
// the usual one) and weight, by its first character.
struct LineLook {
  std::string text;
  std::optional<COLORREF> colour;
  bool bold = false;
};
// Each line of a rich edit box that has text.
std::vector<LineLook> lineLooks(HWND richEdit);
// For each line of a rich edit box with text, whether it shows in red.
std::vector<bool> redLines(HWND richEdit);
// For each line of a rich edit box with text, whether it shows in bold.
std::vector<bool> boldLines(HWND richEdit);

// A click on a button, as the mouse makes it.
void click(HWND button);
// Picks an item of a drop-down list (-1: none) as the user does, with the
// notification that follows.
void pick(HWND comboBox, int index);

// Runs the thread's messages until `done` holds; false when it still does not
// after a minute.
bool pumpUntil(const std::function<bool()>& done);

// What the window shows, one item a line, UTF-8: "编辑框1: <text>", then
// "row: <file> | <backup>" per row as the list shows them, "log: <line>" per
// log line ("log (red): <line>" for one in red), "标签2: <text>", "标签7: <text>".
std::string describe(const Win32MainWindow& window);

}  // namespace qx::probe

#endif  // QX_APP_WIN32_WINDOW_PROBE_H_
