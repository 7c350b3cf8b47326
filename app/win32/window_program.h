// The desktop window as a program on Windows: what qxconvert-gui.exe does
// from main(), shared with the test driver that starts the same window.
#ifndef QX_APP_WIN32_WINDOW_PROGRAM_H_
#define QX_APP_WIN32_WINDOW_PROGRAM_H_

#include <functional>

#include "app/win32/main_window_win32.h"

namespace qx {

// Sets up COM (for the folder dialog) and the common controls, makes the
// window with `picker` as its folder dialog, shows it, calls `shown` (when
// set) with it, and runs the thread's messages until the window is closed.
// Returns the program's exit status: 0 once closed, else the status posted
// with PostQuitMessage; 1 when the window cannot be made, after a message
// box that says why.
int runWindowProgram(Win32FolderPicker picker,
                     const std::function<void(Win32MainWindow&)>& shown = {});

}  // namespace qx

#endif  // QX_APP_WIN32_WINDOW_PROGRAM_H_
