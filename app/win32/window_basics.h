// What every window of the Win32 view needs from the system: UTF-8 texts as
// the wide-character API takes them, the registration of a window class, the
// dots per inch and the message font, and the rich edit library.
#ifndef QX_APP_WIN32_WINDOW_BASICS_H_
#define QX_APP_WIN32_WINDOW_BASICS_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace qx::win32 {

// UTF-8 as the wide-character API takes it; invalid bytes show as "\xNN".
std::wstring wide(std::string_view utf8);

// Sets the text of a window or control.
void setText(HWND window, const std::wstring& text);

// Registers the class `name` of the program's top-level windows, once per
// name: `procedure`, the arrow cursor, the program's icon and the system's
// colour `background` (COLOR_...). False when it cannot be registered.
bool registerWindowClass(const wchar_t* name, WNDPROC procedure, int background);

// The dots per inch of the primary monitor, as the system was started with.
UINT systemDpi();
// The dots per inch of the monitor `window` is on.
UINT dpiOf(HWND window);
// The system's message font at `dpi`; the caller deletes it.
HFONT messageFont(UINT dpi);

// The rich edit control's library, loaded once; null where it is missing.
HMODULE richEditLibrary();

}  // namespace qx::win32

#endif  // QX_APP_WIN32_WINDOW_BASICS_H_
