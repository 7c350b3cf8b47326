// The page "说明" of the Win32 window: what its texts need, measured in the
// window's font, and its controls put where app/core/notes_layout.h says.
#ifndef QX_APP_WIN32_NOTES_PAGE_H_
#define QX_APP_WIN32_NOTES_PAGE_H_

#include <windows.h>

#include <array>

#include "app/core/form.h"
#include "app/core/notes_layout.h"

namespace qx::win32 {

// The page's controls, per dialect in the order of kAllDialects.
struct NotesControls {
  std::array<HWND, form::kDialectCount> labels{};
  std::array<HWND, form::kDialectCount> boxes{};
  HWND heading = nullptr;
  std::array<HWND, form::kDialectCount> names{};
  std::array<HWND, form::kDialectCount> tables{};
};

// The widths the controls' texts need in the font each has, at `dpi`: a
// command box's longest line, a label's caption, a table's columns with
// their headings.
form::NotesNeeds measureNotes(const NotesControls& controls, UINT dpi);

// The page's heights and gaps at `dpi`.
form::NotesMetrics notesMetrics(UINT dpi);

// Moves the controls to `places` and sets the tables' columns' widths.
void placeNotes(const NotesControls& controls, const form::NotesPlaces& places);

}  // namespace qx::win32

#endif  // QX_APP_WIN32_NOTES_PAGE_H_
