#include "app/win32/changes_window.h"

// After windows.h (from the header), which they need.
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/form.h"
#include "app/core/shown_text.h"
#include "app/win32/window_basics.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"

namespace qx {

namespace {

constexpr wchar_t kWindowClass[] = L"QxConvertChanges";
// The window's size at 96 dots per inch.
constexpr int kWidth = 760;
constexpr int kHeight = 520;

using win32::wide;

// How a line of the diff shows.
CHARFORMAT2W formatOf(DiffLine kind) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_BACKCOLOR;
  format.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
  switch (kind) {
    case DiffLine::kHeader:
      format.dwEffects |= CFE_BOLD;
      break;
    case DiffLine::kHunk:
      format.dwEffects = CFE_AUTOBACKCOLOR;
      format.crTextColor = RGB(0x70, 0x70, 0x70);
      break;
    case DiffLine::kRemoved:
      format.dwEffects = 0;
      format.crTextColor = RGB(0xb0, 0x00, 0x00);
      format.crBackColor = RGB(0xff, 0xec, 0xec);
      break;
    case DiffLine::kAdded:
      format.dwEffects = 0;
      format.crTextColor = RGB(0x00, 0x70, 0x00);
      format.crBackColor = RGB(0xe6, 0xff, 0xe6);
      break;
    case DiffLine::kNote:
      format.dwEffects = CFE_AUTOBACKCOLOR | CFE_ITALIC;
      format.crTextColor = RGB(0x70, 0x70, 0x70);
      break;
    case DiffLine::kContext:
      break;
  }
  return format;
}

// Puts the diff's lines (UTF-8, LF between them) in the box, each coloured by
// its mark.
void showDiff(HWND box, std::string_view diff) {
  if (diff.ends_with('\n')) diff.remove_suffix(1);
  struct Line {
    LONG start;
    LONG end;
    DiffLine kind;
  };
  std::vector<Line> lines;
  std::wstring text;
  // The box counts a line's end as one character: CR alone.
  for (size_t at = 0; at <= diff.size();) {
    size_t end = diff.find('\n', at);
    if (end == std::string_view::npos) end = diff.size();
    const std::string_view line = diff.substr(at, end - at);
    if (!text.empty() || !lines.empty()) text += L'\r';
    const auto start = static_cast<LONG>(text.size());
    text += wide(line);
    lines.push_back({start, static_cast<LONG>(text.size()), diffLineKind(line)});
    at = end + 1;
  }
  SetWindowTextW(box, text.c_str());
  for (const Line& line : lines) {
    if (line.kind == DiffLine::kContext || line.start == line.end) continue;
    CHARRANGE range{line.start, line.end};
    SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format = formatOf(line.kind);
    SendMessageW(box, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  CHARRANGE top{0, 0};
  SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&top));
}

// Escape in the box closes its window, as in a dialog.
LRESULT CALLBACK closeOnEscape(HWND box, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                               DWORD_PTR /*data*/) {
  if (message == WM_KEYDOWN && wp == VK_ESCAPE) {
    PostMessageW(GetParent(box), WM_CLOSE, 0, 0);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(box, &closeOnEscape, id);
  return DefSubclassProc(box, message, wp, lp);
}

// The face the system gives for `font`.
std::wstring faceOf(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return {};
  const HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteDC(dc);
  return face;
}

// The Chinese fixed-pitch font at `dpi`; where the system lacks it, its
// message font, which shows Chinese (a font of fixed pitch without Chinese
// would show them as boxes).
HFONT diffFont(UINT dpi) {
  const int height = -MulDiv(10, static_cast<int>(dpi), 72);
  HFONT fixed = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            FIXED_PITCH | FF_MODERN, L"NSimSun");
  if (fixed != nullptr) {
    const std::wstring face = faceOf(fixed);
    if (lstrcmpiW(face.c_str(), L"NSimSun") == 0 || face == L"新宋体") return fixed;
    DeleteObject(fixed);
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return nullptr;
  }
  metrics.lfMessageFont.lfHeight = height;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_SIZE: {
      RECT client{};
      GetClientRect(window, &client);
      MoveWindow(changesText(window), 0, 0, client.right, client.bottom, TRUE);
      return 0;
    }
    case WM_SETFOCUS:
      SetFocus(changesText(window));
      return 0;
    case WM_NCDESTROY: {
      auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (font != nullptr) DeleteObject(font);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// Where a window of this size opens: centred over its owner, within the work
// area of the screen the owner is on; the system's choice without an owner.
POINT placeOver(HWND owner, int width, int height) {
  RECT around{};
  if (owner == nullptr || !GetWindowRect(owner, &around)) return {CW_USEDEFAULT, CW_USEDEFAULT};
  POINT at{around.left + (around.right - around.left - width) / 2,
           around.top + (around.bottom - around.top - height) / 2};
  MONITORINFO screen{};
  screen.cbSize = sizeof screen;
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &screen)) {
    const RECT& work = screen.rcWork;
    at.x = std::clamp<LONG>(at.x, work.left, std::max<LONG>(work.left, work.right - width));
    at.y = std::clamp<LONG>(at.y, work.top, std::max<LONG>(work.top, work.bottom - height));
  }
  return at;
}

}  // namespace

HWND changesText(HWND changesWindow) {
  return GetWindow(changesWindow, GW_CHILD);
}

HWND openChangesWindow(HWND owner, const RowChanges& changes, UINT dpi) {
  if (win32::richEditLibrary() == nullptr ||
      !win32::registerWindowClass(kWindowClass, &windowProc, COLOR_WINDOW)) {
    return nullptr;
  }
  const std::wstring title = wide(form::kChangesTitle) + wide(changes.label);
  const int width = MulDiv(kWidth, static_cast<int>(dpi), 96);
  const int height = MulDiv(kHeight, static_cast<int>(dpi), 96);
  const POINT at = placeOver(owner, width, height);
  HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, at.x, at.y,
                                width, height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  HWND box = CreateWindowExW(0, MSFTEDIT_CLASS, L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                 ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL,
                             0, 0, 0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (box == nullptr) {
    DestroyWindow(window);
    return nullptr;
  }
  HFONT font = diffFont(dpi);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font));
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // A diff of a large script is long: the box's small default limit would cut it.
  SendMessageW(box, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
  SetWindowSubclass(box, &closeOnEscape, 1, 0);
  showDiff(box, changes.diff());
  RECT client{};
  GetClientRect(window, &client);
  MoveWindow(box, 0, 0, client.right, client.bottom, FALSE);
  ShowWindow(window, SW_SHOWNORMAL);
  SetFocus(box);
  return window;
}

}  // namespace qx
