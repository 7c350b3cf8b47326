/*
 * Reads back what Win32 controls show and drives them through their own messages. text() is the
 * base reader: lines() splits its result at CR LF, and describe() joins text, listRows and
 * redLines into one report of the main window. lineLooks() moves a rich edit box's selection to
 * each line's first character and asks for its format, so it leaves the box's selection changed.
 * pumpUntil() dispatches the thread's messages, so work posted back to the window can finish while
 * a caller waits.
 */
#include "app/win32/window_probe.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <chrono>

#include "platform/encoding_windows.h"

namespace qx::probe {

using form::ControlId;

std::string text(HWND control) {
  // GetWindowTextW counts the terminating null within the size it is given, hence the extra
  // character.
  std::wstring buffer(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  const int n = GetWindowTextW(control, buffer.data(), static_cast<int>(buffer.size()));
  // A failed or empty read returns 0, which gives an empty string.
  buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
  return wideToUtf8(buffer);
}

std::vector<std::vector<std::string>> listRows(HWND list) {
  HWND header = ListView_GetHeader(list);
  const int columns = Header_GetItemCount(header);
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < columns; ++column) {
      // Each cell is read into a fixed 32768-character buffer, so longer text comes back cut to
      // that size; its length is taken from the null the control writes.
      std::wstring buffer(32768, L'\0');
      ListView_GetItemText(list, row, column, buffer.data(), static_cast<int>(buffer.size()));
      buffer.resize(wcslen(buffer.c_str()));
      cells.push_back(wideToUtf8(buffer));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::vector<std::string> lines(HWND box) {
  const std::string all = text(box);
  std::vector<std::string> out;
  size_t start = 0;
  // "a\r\nb\r\n" gives "a" and "b": after the last CR LF, start equals the size and the loop
  // stops. "a\r\n\r\nb" gives "a", "" and "b".
  while (start < all.size()) {
    const size_t end = all.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(all.substr(start));
      break;
    }
    out.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

std::vector<LineLook> lineLooks(HWND richEdit) {
  std::vector<LineLook> looks;
  std::wstring all(static_cast<size_t>(GetWindowTextLengthW(richEdit)) + 1, L'\0');
  all.resize(static_cast<size_t>(
      std::max(0, GetWindowTextW(richEdit, all.data(), static_cast<int>(all.size())))));
  // The box counts a line's end as one character, its text shows it as CR LF.
  LONG start = 0;
  // `start` walks the box's positions and `at` walks the text's, so they drift one further apart
  // at each line end.
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(L"\r\n", at);
    if (end == std::wstring::npos) end = all.size();
    // An empty line adds no entry, so the result holds only lines that have text.
    if (end > at) {
      // The look of the line's first character.
      CHARRANGE first{start, start + 1};
      // Selecting one character makes EM_GETCHARFORMAT report that character alone; the selection
      // stays on the last line looked at.
      SendMessageW(richEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&first));
      CHARFORMAT2W format{};
      format.cbSize = sizeof format;
      format.dwMask = CFM_COLOR | CFM_BOLD;
      SendMessageW(richEdit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
      looks.push_back(
          {wideToUtf8(all.substr(at, end - at)),
           (format.dwEffects & CFE_AUTOCOLOR) ? std::nullopt : std::optional(format.crTextColor),
           (format.dwEffects & CFE_BOLD) != 0});
    }
    // For "ab\r\ncd", the first line moves start to 3 and at to 4, and both then point at 'c'.
    start += static_cast<LONG>(end - at) + 1;
    at = end + 2;
  }
  return looks;
}

std::vector<bool> redLines(HWND richEdit) {
  std::vector<bool> red;
  // Only an exact pure red counts; the default colour and any other colour give false.
  for (const LineLook& look : lineLooks(richEdit)) red.push_back(look.colour == RGB(255, 0, 0));
  return red;
}

std::vector<bool> boldLines(HWND richEdit) {
  std::vector<bool> bold;
  for (const LineLook& look : lineLooks(richEdit)) bold.push_back(look.bold);
  return bold;
}

void click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
}

void pick(HWND comboBox, int index) {
  SendMessageW(comboBox, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL sent by a program raises no notification, so CBN_SELCHANGE is sent to the parent
  // by hand, with the control's ID in the low word.
  const auto id = static_cast<WORD>(GetDlgCtrlID(comboBox));
  SendMessageW(GetParent(comboBox), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(comboBox));
}

// `done` is checked before each message, so this returns true at once if it already holds; it
// gives up after one minute on the steady clock.
bool pumpUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      // Wakes for the next message, and now and then to look at `done`.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

std::string describe(const Win32MainWindow& window) {
  // A control's line: its form name, then its text.
  const auto line = [&window](ControlId id) {
    return std::string(form::control(id).name) + ": " + text(window.control(id)) + "\n";
  };
  std::string out = line(ControlId::kDirectoryBox);
  for (const auto& row : listRows(window.control(ControlId::kResultList))) {
    // at() throws std::out_of_range if a row has fewer than two cells.
    out += "row: " + row.at(0) + " | " + row.at(1) + "\n";
  }
  HWND log = window.control(ControlId::kLog);
  const std::vector<std::string> logLines = lines(log);
  const std::vector<bool> red = redLines(log);
  for (size_t i = 0; i < logLines.size(); ++i) {
    // Log lines beyond the end of `red` are written as plain "log: " lines.
    out += (i < red.size() && red[i] ? "log (red): " : "log: ") + logLines[i] + "\n";
  }
  out += line(ControlId::kStatus);
  out += line(ControlId::kProgressLabel);
  return out;
}

}  // namespace qx::probe
