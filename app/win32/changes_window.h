// The changes of one converted file on Win32: its unified diff, as the
// command line's --diff writes it, in a read-only rich edit box of a window of
// its own, removals red, additions green, the versions' names bold and the
// lines that tell where a change stands grey.
#ifndef QX_APP_WIN32_CHANGES_WINDOW_H_
#define QX_APP_WIN32_CHANGES_WINDOW_H_

#include <windows.h>

#include "app/core/main_controller.h"

namespace qx {

// Opens the window, owned by `owner` (it stays above it and goes with it),
// sized for `dpi` dots per inch, and shows it; it frees itself when closed
// (Escape closes it). Its title is "查看改动 - " and the file's path. Null when
// it cannot be made.
HWND openChangesWindow(HWND owner, const RowChanges& changes, UINT dpi);

// The box that holds the diff, in a window openChangesWindow made.
HWND changesText(HWND changesWindow);

}  // namespace qx

#endif  // QX_APP_WIN32_CHANGES_WINDOW_H_
