#include "app/win32/notes_page.h"

// After windows.h (from the header), which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/form.h"
#include "app/core/notes_layout.h"
#include "app/win32/window_basics.h"

namespace qx::win32 {

namespace {

int scaled(int formPixels, UINT dpi) {
  return MulDiv(formPixels, static_cast<int>(dpi), 96);
}

// A system metric of the system's DPI taken to `dpi`.
int metric(int index, UINT dpi) {
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(systemDpi()));
}

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The width of the widest of `text`'s lines in `window`'s font.
int widestLine(HWND window, std::wstring_view text) {
  HDC dc = GetDC(window);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  int widest = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of(L"\r\n"), text.size());
    SIZE size{};
    if (end > 0 && GetTextExtentPoint32W(dc, text.data(), static_cast<int>(end), &size)) {
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    text.remove_prefix(end);
    while (!text.empty() && (text.front() == L'\r' || text.front() == L'\n')) {
      text.remove_prefix(1);
    }
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return widest;
}

// What a framed control with a vertical scroll bar adds to what it shows.
int frameWithScrollBar(UINT dpi) {
  return 2 * metric(SM_CXEDGE, dpi) + metric(SM_CXVSCROLL, dpi);
}

// A box of many lines: its widest line, its margins and the caret past the
// line's end.
int boxNeed(HWND box, UINT dpi) {
  const auto margins = static_cast<DWORD>(SendMessageW(box, EM_GETMARGINS, 0, 0));
  return widestLine(box, textOf(box)) + LOWORD(margins) + HIWORD(margins) + scaled(4, dpi) +
         frameWithScrollBar(dpi);
}

// A table's column: its widest text as the table sizes it, and its heading.
int columnNeed(HWND table, int column, UINT dpi) {
  ListView_SetColumnWidth(table, column, LVSCW_AUTOSIZE);
  const int texts = ListView_GetColumnWidth(table, column);
  wchar_t heading[64] = {};
  LVCOLUMNW read{};
  read.mask = LVCF_TEXT;
  read.pszText = heading;
  read.cchTextMax = static_cast<int>(std::size(heading));
  ListView_GetColumn(table, column, &read);
  // A heading keeps a margin each side, as the header draws it.
  return std::max(texts, ListView_GetStringWidth(table, heading) + scaled(16, dpi));
}

}  // namespace

form::NotesNeeds measureNotes(const NotesControls& controls, UINT dpi) {
  form::NotesNeeds needs;
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    needs.boxes[i] = boxNeed(controls.boxes[i], dpi);
    needs.labels[i] = widestLine(controls.labels[i], textOf(controls.labels[i]));
    for (int column = 0; column < 2; ++column) {
      needs.columns[i][static_cast<std::size_t>(column)] =
          columnNeed(controls.tables[i], column, dpi);
    }
  }
  needs.tableFrame = frameWithScrollBar(dpi);
  return needs;
}

form::NotesMetrics notesMetrics(UINT dpi) {
  return {.labelHeight = scaled(24, dpi), .gap = scaled(12, dpi), .rowGap = scaled(4, dpi)};
}

void placeNotes(const NotesControls& controls, const form::NotesPlaces& places) {
  const auto place = [](HWND w, const form::Rect& r) {
    SetWindowPos(w, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(controls.heading, places.heading);
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    place(controls.labels[i], places.labels[i]);
    place(controls.boxes[i], places.boxes[i]);
    place(controls.names[i], places.names[i]);
    place(controls.tables[i], places.tables[i]);
    for (int column = 0; column < 2; ++column) {
      ListView_SetColumnWidth(controls.tables[i], column,
                              places.columns[i][static_cast<std::size_t>(column)]);
    }
  }
}

}  // namespace qx::win32
