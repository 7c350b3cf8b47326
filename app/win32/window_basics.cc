/*
 * Helpers shared by the Win32 windows: wide text from UTF-8, registering a window class once, the
 * DPI, the message font scaled to a DPI, and the rich edit library. Two user32 functions are
 * looked up at run time, and older calls are used where they are missing.
 */
#include "app/win32/window_basics.h"

#include "platform/encoding.h"
#include "platform/encoding_windows.h"

namespace qx::win32 {

namespace {

// Functions of newer Windows versions, looked up when the program runs, so
// that it still starts where they are missing.
template <typename Function>
Function user32Function(const char* name) {
  // GetProcAddress gives null when the function is missing, so callers test the pointer before
  // calling it.
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

std::wstring wide(std::string_view utf8) {
  if (auto w = utf8ToWide(utf8)) return *w;
  // Invalid UTF-8 is passed through sanitizeUtf8 and converted again; if that also fails, the
  // result is empty.
  return utf8ToWide(sanitizeUtf8(utf8)).value_or(std::wstring());
}

void setText(HWND window, const std::wstring& text) {
  SetWindowTextW(window, text.c_str());
}

bool registerWindowClass(const wchar_t* name, WNDPROC procedure, int background) {
  WNDCLASSEXW c{};
  // A class already registered counts as success, and it keeps the procedure it was first
  // registered with.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &c)) return true;
  // Clears what the failed lookup may have written before the fields are filled.
  c = {};
  c.cbSize = sizeof c;
  c.lpfnWndProc = procedure;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  c.hbrBackground = GetSysColorBrush(background);
  c.lpszClassName = name;
  return RegisterClassExW(&c) != 0;
}

UINT systemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Falls back to 96 when the device reports no positive value.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once, on the first call, and kept for the rest of the process.
  static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

HFONT messageFont(UINT dpi) {
  using ParametersForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto parametersForDpi =
      user32Function<ParametersForDpiFn>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (parametersForDpi &&
      parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  LOGFONTW font = metrics.lfMessageFont;
  // Scales from the system DPI to the target DPI: a height of -12 at 96 becomes -18 at 144.
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
  return CreateFontIndirectW(&font);
}

HMODULE richEditLibrary() {
  // Loaded on the first call and never freed; a failed load stays null and is not tried again.
  static const HMODULE library = LoadLibraryW(L"Msftedit.dll");
  return library;
}

}  // namespace qx::win32
