#include "app/win32/main_window_win32.h"

// After windows.h (from the header), which they need.
#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "app/win32/changes_window.h"
#include "app/win32/view_text.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"

namespace qx {

namespace {

using form::ControlId;
using form::Kind;

constexpr wchar_t kWindowClass[] = L"QxConvertMainWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Control ids: the form's table index plus this.
constexpr UINT kFirstControlId = 100;
// The height of the dialect box with its list dropped, in form pixels.
constexpr int kDroppedComboHeight = 200;
// What a cell of the list keeps free around its text, in form pixels.
constexpr int kCellMargin = 16;
constexpr COLORREF kRed = RGB(255, 0, 0);
// The text of a preview's rows: nothing was written.
constexpr COLORREF kPreviewGrey = RGB(128, 128, 128);
constexpr wchar_t kPreviewTip[] = L"\r\n（预览，未写入）";

// UTF-8 as the wide-character API takes it; invalid bytes show as "\xNN".
std::wstring wide(std::string_view utf8) {
  if (auto w = utf8ToWide(utf8)) return *w;
  return utf8ToWide(sanitizeUtf8(utf8)).value_or(std::wstring());
}

// A native (GBK) path as people read it.
std::wstring widePath(const std::string& nativePath) {
  return wide(displayPath(nativePath));
}

// Functions of newer Windows versions, looked up when the program runs, so
// that it still starts where they are missing.
template <typename Function>
Function user32Function(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

UINT systemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

// The system's message font at `dpi`.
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
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
  return CreateFontIndirectW(&font);
}

// The Win32 control class and styles of a kind of control.
struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle = 0;
};

// The rich edit control's library, loaded once; null where it is missing.
HMODULE richEditLibrary() {
  static const HMODULE library = LoadLibraryW(L"Msftedit.dll");
  return library;
}

// Keeps a read-only box of many lines out of the way of the keys that move
// between controls: Tab goes on to the next control, and Enter and Escape
// reach the window (a box that wants them would swallow Enter, and Escape in
// it would close the window).
LRESULT CALLBACK keepDialogKeys(HWND box, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                                DWORD_PTR /*data*/) {
  if (message == WM_GETDLGCODE) {
    return DefSubclassProc(box, message, wp, lp) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(box, &keepDialogKeys, id);
  return DefSubclassProc(box, message, wp, lp);
}

ControlClass classOf(Kind kind) {
  constexpr DWORD kReadOnly = ES_READONLY | WS_TABSTOP;
  switch (kind) {
    case Kind::kTabs:
      return {WC_TABCONTROLW, WS_TABSTOP};
    case Kind::kLabel:
      return {WC_STATICW, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX};
    case Kind::kPathBox:
      // A path may be typed or pasted in as well as picked.
      return {WC_EDITW, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case Kind::kTextBox:
      return {WC_EDITW, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | kReadOnly, WS_EX_CLIENTEDGE};
    case Kind::kButton:
      return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
    case Kind::kCheckBox:
      return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP};
    case Kind::kDropDown:
      return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case Kind::kList:
      return {WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case Kind::kProgressBar:
      return {PROGRESS_CLASSW, PBS_MARQUEE};
  }
  return {WC_STATICW, 0};
}

// The class and styles of a control of the form: its kind's, but the log a
// rich edit box (where the library is there) and "替换" the default button.
ControlClass classOf(const form::Control& control) {
  ControlClass made = classOf(control.kind);
  if (control.id == ControlId::kLog && richEditLibrary() != nullptr) {
    made.name = MSFTEDIT_CLASS;
    // The scroll bar stays, as an edit box's does, also while all lines fit.
    made.style |= ES_DISABLENOSCROLL;
  }
  if (control.id == ControlId::kStartButton) made.style = BS_DEFPUSHBUTTON | WS_TABSTOP;
  return made;
}

HACCEL createKeys() {
  ACCEL keys[] = {
      {FALT | FVIRTKEY, 'B', Win32MainWindow::kBrowseKey},
      {FALT | FVIRTKEY, 'R', Win32MainWindow::kRunKey},
      {FALT | FVIRTKEY, 'K', Win32MainWindow::kBackupKey},
      {FCONTROL | FVIRTKEY, VK_TAB, Win32MainWindow::kNextPageKey},
      {FCONTROL | FSHIFT | FVIRTKEY, VK_TAB, Win32MainWindow::kPreviousPageKey},
  };
  return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

void setText(HWND control, const std::wstring& text) {
  SetWindowTextW(control, text.c_str());
}

std::wstring windowText(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Without the spaces a paste brings around a path.
std::wstring trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

void registerWindowClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    c.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    c.lpszClassName = kWindowClass;
    return RegisterClassExW(&c) != 0;
  }();
  (void)registered;
}

}  // namespace

bool askYesNo(HWND owner, const std::string& question) {
  return MessageBoxW(owner, wide(question).c_str(), wide(form::title()).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

Win32MainWindow::Win32MainWindow(MainController& controller, std::shared_ptr<WindowCalls> calls,
                                 Win32FolderPicker picker)
    : controller_(controller), calls_(std::move(calls)), picker_(std::move(picker)) {
  registerWindowClass(&Win32MainWindow::windowProc);
  // Placed at the form's place, sized for the primary monitor's DPI; moved
  // to another monitor, it is laid out anew for that one's.
  const UINT dpi = systemDpi();
  const int width = MulDiv(form::kWindow.width, static_cast<int>(dpi), 96);
  const int height = MulDiv(form::kWindow.height, static_cast<int>(dpi), 96);
  if (!CreateWindowExW(0, kWindowClass, wide(form::title()).c_str(), kWindowStyle, form::kWindow.x,
                       form::kWindow.y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                       this)) {
    window_ = nullptr;
    throw std::runtime_error("the window cannot be created");
  }
  if (dpi_ != dpi) {
    // Its monitor has another DPI than the system's (changed since logon).
    SetWindowPos(window_, nullptr, 0, 0, scale(form::kWindow.width), scale(form::kWindow.height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  controller_.setObserver(this);
  calls_->attach(window_);
}

Win32MainWindow::~Win32MainWindow() {
  controller_.setObserver(nullptr);
  calls_->detach();
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
  if (keys_ != nullptr) DestroyAcceleratorTable(keys_);
}

int Win32MainWindow::selectedRow() const {
  return ListView_GetNextItem(control(ControlId::kResultList), -1, LVNI_SELECTED);
}

std::vector<int> Win32MainWindow::selectedRows() const {
  std::vector<int> rows;
  HWND list = control(ControlId::kResultList);
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

bool Win32MainWindow::translateKeys(MSG& message) {
  if (window_ == nullptr) return false;
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  if (keys_ != nullptr && TranslateAcceleratorW(window_, keys_, &message)) return true;
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      message.hwnd == control(ControlId::kBrowseButton)) {
    // Enter on a focused button clicks it, as in a dialog.
    SendMessageW(message.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  return IsDialogMessageW(window_, &message) != FALSE;
}

HMENU Win32MainWindow::createListMenu() {
  HMENU menu = CreatePopupMenu();
  const UINT ids[] = {kOpenSelected, kRestoreSelected, kRestoreAll};
  for (size_t i = 0; i < std::size(ids); ++i) {
    AppendMenuW(menu, MF_STRING, ids[i], wide(form::kListMenu[i]).c_str());
  }
  AppendMenuW(menu, MF_STRING, kShowChanges, wide(form::kChangesEntry).c_str());
  return menu;
}

HMENU Win32MainWindow::listMenu() const {
  HMENU menu = createListMenu();
  const bool restorable = !controller_.running() && !controller_.previewRows();
  const UINT restore = MF_BYCOMMAND | (restorable ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu, kRestoreSelected, restore);
  EnableMenuItem(menu, kRestoreAll, restore);
  EnableMenuItem(menu, kShowChanges, MF_BYCOMMAND | (selectedRow() >= 0 ? MF_ENABLED : MF_GRAYED));
  return menu;
}

LRESULT CALLBACK Win32MainWindow::windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wp, lp);
  return self->handleMessage(message, wp, lp);
}

LRESULT Win32MainWindow::handleMessage(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_CREATE:
      dpi_ = dpiOf(window_);
      createControls();
      return 0;
    case WindowCalls::kMessage:
      calls_->runPending();
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_GETMINMAXINFO: {
      if (!made_) break;
      const win32::Size formSize = formClient();
      const win32::Size least = win32::minimumClient(formSize, static_cast<int>(dpi_));
      // The frame around the client area, which the limits include.
      const int frameWidth = scale(form::kWindow.width) - formSize.width;
      const int frameHeight = scale(form::kWindow.height) - formSize.height;
      auto* limits = reinterpret_cast<MINMAXINFO*>(lp);
      limits->ptMinTrackSize = {least.width + frameWidth, least.height + frameHeight};
      return 0;
    }
    case DM_GETDEFID:
      // Enter runs, wherever the focus is (see translateKeys).
      return MAKELRESULT(kFirstControlId + form::indexOf(ControlId::kStartButton), DC_HASDEFID);
    case WM_DPICHANGED:
      onDpiChanged(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY:
      return onNotify(*reinterpret_cast<NMHDR*>(lp));
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wp) == control(ControlId::kResultList)) {
        POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (lp == -1) {
          // From the keyboard: at the selected row, or the list's corner.
          RECT r{};
          const int row = selectedRow();
          if (row < 0 ||
              !ListView_GetItemRect(control(ControlId::kResultList), row, &r, LVIR_LABEL)) {
            r = {0, 0, 0, 0};
          }
          at = {r.left, r.bottom};
          ClientToScreen(control(ControlId::kResultList), &at);
        }
        showListMenu(at);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return onControlColour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp),
                             DefWindowProcW(window_, message, wp, lp));
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      controller_.setObserver(nullptr);
      calls_->detach();
      if (closed_) closed_();
      return 0;
    case WM_NCDESTROY: {
      HWND window = window_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      return DefWindowProcW(window, message, wp, lp);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wp, lp);
}

int Win32MainWindow::scale(int formPixels) const {
  return MulDiv(formPixels, static_cast<int>(dpi_), 96);
}

HWND Win32MainWindow::createControl(const form::Control& control) {
  const ControlClass kind = classOf(control);
  const auto id = static_cast<UINT>(kFirstControlId + form::indexOf(control.id));
  HWND made = CreateWindowExW(kind.exStyle, kind.name, wide(control.text).c_str(),
                              WS_CHILD | WS_CLIPSIBLINGS | kind.style, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (made != nullptr && control.kind == Kind::kTextBox) {
    SetWindowSubclass(made, &keepDialogKeys, 1, 0);
  }
  return made;
}

void Win32MainWindow::createControls() {
  for (const form::Control& c : form::controls()) {
    controls_[form::indexOf(c.id)] = createControl(c);
  }
  createMappingTables();
  made_ = true;
  keys_ = createKeys();
  // "预览" next to "替换" for Tab, though made after every control of the form.
  SetWindowPos(control(ControlId::kPreviewButton), control(ControlId::kStartButton), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Below every other control, so that it never paints over a page's controls.
  SetWindowPos(control(ControlId::kTabs), HWND_BOTTOM, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  pageBrush_ = GetSysColorBrush(IsAppThemed() ? COLOR_WINDOW : COLOR_BTNFACE);
  fillControls();
  applyFont();
  layout();
  showPage(0);
}

void Win32MainWindow::createMappingTables() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto label = [&](const std::wstring& text) {
    return CreateWindowExW(0, WC_STATICW, text.c_str(),
                           WS_CHILD | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0, window_,
                           nullptr, instance, nullptr);
  };
  mappingHeading_ = label(wide(form::kMappingsLabel));
  for (const Dialect d : kAllDialects) {
    const auto at = static_cast<size_t>(d);
    mappingNames_[at] = label(wide(dialectInfo(d).name));
    HWND table = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
        0, 0, 0, 0, window_, nullptr, instance, nullptr);
    mappingTables_[at] = table;
    if (table == nullptr) continue;
    ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int i = 0; i < 2; ++i) {
      std::wstring text = wide(form::kMappingColumns[i]);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_SUBITEM;
      column.pszText = text.data();
      column.iSubItem = i;
      ListView_InsertColumn(table, i, &column);
    }
    int row = 0;
    for (const CommandMapping& m : commandMappings(d)) {
      std::wstring command = wide(m.command);
      std::wstring becomes = wide(m.becomes.empty() ? form::kRemovedCommand : m.becomes);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = row++;
      item.pszText = command.data();
      const int inserted = ListView_InsertItem(table, &item);
      if (inserted >= 0) ListView_SetItemText(table, inserted, 1, becomes.data());
    }
  }
}

std::vector<HWND> Win32MainWindow::allControls() const {
  std::vector<HWND> all(std::begin(controls_), std::end(controls_));
  all.push_back(mappingHeading_);
  all.insert(all.end(), std::begin(mappingNames_), std::end(mappingNames_));
  all.insert(all.end(), std::begin(mappingTables_), std::end(mappingTables_));
  return all;
}

void Win32MainWindow::fillControls() {
  HWND tabs = control(ControlId::kTabs);
  for (int i = 0; i < 2; ++i) {
    std::wstring text = wide(form::kTabTexts[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    TabCtrl_InsertItem(tabs, i, &item);
  }

  HWND dialects = control(ControlId::kDialectBox);
  for (const Dialect d : kAllDialects) {
    SendMessageW(dialects, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(wide(dialectInfo(d).name).c_str()));
  }
  SendMessageW(dialects, CB_SETCUEBANNER, 0,
               reinterpret_cast<LPARAM>(wide(form::kDialectPrompt).c_str()));
  SendMessageW(dialects, CB_SETCURSEL,
               controller_.dialect() ? static_cast<WPARAM>(*controller_.dialect()) : WPARAM(-1), 0);
  Button_SetCheck(control(ControlId::kBackupBox),
                  controller_.backup() ? BST_CHECKED : BST_UNCHECKED);

  HWND list = control(ControlId::kResultList);
  // The full paths show as the rows' tooltips (LVN_GETINFOTIP).
  ListView_SetExtendedListViewStyle(list,
                                    LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
  for (int i = 0; i < 2; ++i) {
    std::wstring text = wide(form::kListColumns[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = scale(form::kListColumnWidth);
    column.pszText = text.data();
    column.iSubItem = i;
    ListView_InsertColumn(list, i, &column);
  }

  for (const form::NotesBox& notes : form::kNotesBoxes) {
    setText(control(notes.label), wide(dialectInfo(notes.dialect).commandsCaption));
    setText(control(notes.box), wide(dialectInfo(notes.dialect).commands));
  }
  // The log only grows; the box's small default limit would drop lines.
  HWND log = control(ControlId::kLog);
  if (richEditLibrary() != nullptr) {
    SendMessageW(log, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    // Read-only, like the boxes of the page "说明".
    SendMessageW(log, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  } else {
    SendMessageW(log, EM_SETLIMITTEXT, 0, 0);
  }
  onDirectoryChanged();
}

void Win32MainWindow::applyFont() {
  HFONT old = font_;
  font_ = messageFont(dpi_);
  for (HWND c : allControls()) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (old != nullptr) DeleteObject(old);
}

void Win32MainWindow::layout() {
  if (!made_) return;
  if (IsIconic(window_)) return;
  RECT client{};
  GetClientRect(window_, &client);
  const win32::Layout places =
      win32::layOut({client.right, client.bottom}, formClient(), static_cast<int>(dpi_));

  HDWP moves = BeginDeferWindowPos(static_cast<int>(form::kControlCount));
  for (const form::Control& c : form::controls()) {
    HWND window = control(c.id);
    const form::Rect& r = places.places[form::indexOf(c.id)];
    const int height = c.id == ControlId::kDialectBox ? scale(kDroppedComboHeight) : r.height;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, window, nullptr, r.x, r.y, r.width, height, flags);
    } else {
      SetWindowPos(window, nullptr, r.x, r.y, r.width, height, flags);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  HWND list = control(ControlId::kResultList);
  for (int i = 0; i < 2; ++i) ListView_SetColumnWidth(list, i, places.columns[i]);

  const win32::MappingPlaces mappings = win32::mappingPlaces(places, static_cast<int>(dpi_));
  const auto place = [](HWND w, const form::Rect& r) {
    SetWindowPos(w, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(mappingHeading_, mappings.heading);
  for (size_t i = 0; i < std::size(mappingTables_); ++i) {
    place(mappingNames_[i], mappings.names[i]);
    place(mappingTables_[i], mappings.tables[i]);
    // Every name whole, however long: each column as wide as its widest
    // text and its heading (the last one also fills the table's width).
    for (int column = 0; column < 2; ++column) {
      HWND table = mappingTables_[i];
      ListView_SetColumnWidth(table, column, LVSCW_AUTOSIZE);
      const int texts = ListView_GetColumnWidth(table, column);
      ListView_SetColumnWidth(table, column, LVSCW_AUTOSIZE_USEHEADER);
      if (ListView_GetColumnWidth(table, column) < texts) {
        ListView_SetColumnWidth(table, column, texts);
      }
    }
  }

  // The closed dialect box as high as the form says, whatever the font.
  HWND dialects = control(ControlId::kDialectBox);
  RECT shown{};
  GetWindowRect(dialects, &shown);
  const auto item = static_cast<int>(SendMessageW(dialects, CB_GETITEMHEIGHT, WPARAM(-1), 0));
  const int wanted =
      item + scale(form::control(ControlId::kDialectBox).place.height) - (shown.bottom - shown.top);
  if (item > 0 && wanted > 0 && wanted != item) {
    SendMessageW(dialects, CB_SETITEMHEIGHT, WPARAM(-1), wanted);
  }
}

win32::Size Win32MainWindow::formClient() const {
  RECT outer{};
  RECT client{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &client);
  const int frameWidth = outer.right - outer.left - client.right;
  const int frameHeight = outer.bottom - outer.top - client.bottom;
  return {scale(form::kWindow.width) - frameWidth, scale(form::kWindow.height) - frameHeight};
}

void Win32MainWindow::showPage(int page) {
  for (const form::Control& c : form::controls()) {
    if (c.page == form::Page::kWindow) {
      // The progress bar shows only while a run goes on.
      if (c.id != ControlId::kProgressBar) ShowWindow(control(c.id), SW_SHOWNA);
      continue;
    }
    const bool visible = (c.page == form::Page::kReplace) == (page == 0);
    ShowWindow(control(c.id), visible ? SW_SHOWNA : SW_HIDE);
  }
  for (HWND table : {mappingHeading_, mappingNames_[0], mappingNames_[1], mappingNames_[2],
                     mappingTables_[0], mappingTables_[1], mappingTables_[2]}) {
    ShowWindow(table, page == 1 ? SW_SHOWNA : SW_HIDE);
  }
  TabCtrl_SetCurSel(control(ControlId::kTabs), page);
}

void Win32MainWindow::onCommand(UINT id, UINT code, HWND from) {
  if (from == nullptr) {
    runCommand(id);
    return;
  }
  if (from == control(ControlId::kBrowseButton) && code == BN_CLICKED) {
    chooseDirectory();
  } else if (from == control(ControlId::kStartButton) && code == BN_CLICKED) {
    startRun(false);
  } else if (from == control(ControlId::kPreviewButton) && code == BN_CLICKED) {
    startRun(true);
  } else if (from == control(ControlId::kDirectoryBox) && code == EN_CHANGE) {
    if (!showingDirectory_) {
      const std::wstring typed = windowText(from);
      const std::string utf8 = wideToUtf8(trimmed(typed));
      controller_.setDirectory(utf8.empty() ? std::string()
                                            : pathFromArgument(utf8).value_or(utf8));
    }
  } else if (from == control(ControlId::kBackupBox) && code == BN_CLICKED) {
    controller_.setBackup(Button_GetCheck(from) == BST_CHECKED);
  } else if (from == control(ControlId::kDialectBox) && code == CBN_SELCHANGE) {
    const auto index = static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0));
    controller_.setDialect(index < 0 ? std::nullopt : std::optional(static_cast<Dialect>(index)));
  }
}

LRESULT Win32MainWindow::onNotify(NMHDR& header) {
  if (header.hwndFrom == control(ControlId::kTabs) && header.code == TCN_SELCHANGE) {
    showPage(TabCtrl_GetCurSel(header.hwndFrom));
  } else if (header.hwndFrom == control(ControlId::kResultList)) {
    if (header.code == NM_CLICK) {
      controller_.clearStatus();
    } else if (header.code == NM_DBLCLK) {
      // The row double-clicked opens (with Shift: shows its changes), or the
      // selected one when the click landed beside the rows.
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      const int row = click.iItem >= 0 ? click.iItem : selectedRow();
      if (click.uKeyFlags & LVKF_SHIFT) {
        showChanges(row);
      } else {
        controller_.openFile(row);
      }
    } else if (header.code == NM_CUSTOMDRAW) {
      LRESULT result = CDRF_DODEFAULT;
      onListDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header), result);
      return result;
    } else if (header.code == LVN_GETDISPINFOW) {
      onListText(reinterpret_cast<NMLVDISPINFOW&>(header));
    } else if (header.code == LVN_GETINFOTIPW) {
      onListTip(reinterpret_cast<NMLVGETINFOTIPW&>(header));
    }
  }
  return 0;
}

void Win32MainWindow::onListText(NMLVDISPINFOW& request) const {
  LVITEMW& item = request.item;
  if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) return;
  const auto row = static_cast<size_t>(item.iItem);
  const auto column = static_cast<size_t>(item.iSubItem);
  if (column >= std::size(rowTexts_) || row >= rowTexts_[column].size()) {
    item.pszText[0] = L'\0';
    return;
  }
  const int width =
      ListView_GetColumnWidth(control(ControlId::kResultList), item.iSubItem) - scale(kCellMargin);
  const std::wstring shown = fitToWidth(rowTexts_[column][row], width);
  lstrcpynW(item.pszText, shown.c_str(), item.cchTextMax);
}

void Win32MainWindow::onListTip(NMLVGETINFOTIPW& request) const {
  if (request.pszText == nullptr || request.cchTextMax <= 0) return;
  const auto& rows = controller_.rows();
  if (request.iItem < 0 || static_cast<size_t>(request.iItem) >= rows.size()) return;
  // The file's full path, and its backup's below it.
  const RunRow& row = rows[static_cast<size_t>(request.iItem)];
  std::wstring tip = widePath(row.file);
  if (!row.backup.empty()) tip += L"\r\n" + widePath(row.backup);
  if (controller_.previewRows()) tip += kPreviewTip;
  lstrcpynW(request.pszText, tip.c_str(), request.cchTextMax);
}

std::wstring Win32MainWindow::fitToWidth(const std::wstring& text, int width) const {
  if (text.empty() || width <= 0) return text;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return text;
  const HGDIOBJ oldFont = SelectObject(dc, font_);
  // DT_MODIFYSTRING writes the shortened text over the given one, up to four
  // characters longer.
  std::wstring buffer = text + std::wstring(4, L'\0');
  RECT box{0, 0, width, scale(form::control(ControlId::kResultList).place.height)};
  DrawTextW(dc, buffer.data(), static_cast<int>(text.size()), &box,
            DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  buffer.resize(wcslen(buffer.c_str()));
  return buffer;
}

LRESULT Win32MainWindow::onControlColour(HDC dc, HWND from, LRESULT byDefault) {
  if (from == control(ControlId::kDirectoryBox)) {
    SetTextColor(dc, kRed);
    return byDefault;
  }
  if (from == mappingHeading_ ||
      std::ranges::find(mappingNames_, from) != std::end(mappingNames_)) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(pageBrush_);
  }
  for (const form::Control& c : form::controls()) {
    // Labels and the check box of a page stand on the tab control's face;
    // the read-only boxes keep their own.
    const bool box = c.kind == Kind::kPathBox || c.kind == Kind::kTextBox;
    if (control(c.id) == from && c.page != form::Page::kWindow && !box) {
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(pageBrush_);
    }
  }
  return byDefault;
}

void Win32MainWindow::onDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  applyFont();
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Also when the size stays: the form's places are scaled anew.
  layout();
}

void Win32MainWindow::chooseDirectory() {
  controller_.chooseDirectory(picker_ ? picker_(window_, controller_.directory()) : std::nullopt);
}

void Win32MainWindow::onListDraw(NMLVCUSTOMDRAW& draw, LRESULT& result) const {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
    result = CDRF_NOTIFYITEMDRAW;
  } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && controller_.previewRows()) {
    draw.clrText = kPreviewGrey;
    result = CDRF_NEWFONT;
  }
}

void Win32MainWindow::startRun(bool preview) {
  if (!preview && controller_.needsNoBackupConfirmation() &&
      !ask_(window_, std::string(form::kNoBackupQuestion))) {
    return;
  }
  if (preview) {
    controller_.startPreview();
  } else {
    controller_.startRun();
  }
}

void Win32MainWindow::close() {
  if (controller_.mayClose()) {
    DestroyWindow(window_);
    return;
  }
  if (closeWhenIdle_) return;  // asked already; the task is ending
  const Task task = controller_.task();
  if (task == Task::kRun || task == Task::kPreview) {
    if (!ask_(window_, std::string(form::kStopQuestion))) return;
    controller_.requestStop();
  }
  // A restore cannot stop half-way: it ends, then the window closes.
  closeWhenIdle_ = true;
}

void Win32MainWindow::restoreAll() {
  const size_t files = controller_.rows().size();
  if (files > 0 && !controller_.previewRows() && !controller_.running() &&
      !ask_(window_, form::restoreAllQuestion(files))) {
    return;
  }
  controller_.startRestoreAll();
}

HWND Win32MainWindow::showChanges(int row) {
  const std::optional<RowChanges> changes = controller_.changesOf(row);
  if (!changes) return nullptr;
  return openChangesWindow(window_, *changes, dpi_);
}

void Win32MainWindow::showListMenu(POINT screen) {
  HMENU menu = listMenu();
  const UINT picked = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, window_, nullptr));
  DestroyMenu(menu);
  runCommand(picked);
  controller_.clearStatus();
}

void Win32MainWindow::runCommand(UINT id) {
  // The menu's commands act on every selected row, in the list's order; with
  // none, the controller is told so.
  std::vector<int> rows = selectedRows();
  if (rows.empty()) rows.push_back(-1);
  // A shortcut acts as its control would, only when the control takes input,
  // and shows the page "目录替换" that holds it.
  const auto press = [this](ControlId button) {
    if (!IsWindowEnabled(control(button))) return false;
    showPage(0);
    return true;
  };
  switch (id) {
    case kOpenSelected:
      for (const int row : rows) controller_.openFile(row);
      break;
    case kRestoreSelected:
      if (rows.front() >= 0) controller_.startRestoreSelected(rows);
      break;
    case kRestoreAll:
      restoreAll();
      break;
    case kShowChanges:
      showChanges(rows.front());
      break;
    case kBrowseKey:
      if (press(ControlId::kBrowseButton)) chooseDirectory();
      break;
    case kRunKey:
      if (press(ControlId::kStartButton)) startRun(false);
      break;
    case kBackupKey:
      if (press(ControlId::kBackupBox)) {
        HWND box = control(ControlId::kBackupBox);
        Button_SetCheck(box, Button_GetCheck(box) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        controller_.setBackup(Button_GetCheck(box) == BST_CHECKED);
      }
      break;
    case kNextPageKey:
    case kPreviousPageKey:
      // Two pages: either way leads to the other one.
      showPage(1 - TabCtrl_GetCurSel(control(ControlId::kTabs)));
      break;
    default:
      break;
  }
}

void Win32MainWindow::onDirectoryChanged() {
  const std::string& directory = controller_.directory();
  showingDirectory_ = true;
  setText(control(ControlId::kDirectoryBox),
          directory.empty() ? std::wstring() : widePath(directory));
  showingDirectory_ = false;
}

void Win32MainWindow::onRowsCleared() {
  ListView_DeleteAllItems(control(ControlId::kResultList));
  for (auto& texts : rowTexts_) texts.clear();
}

void Win32MainWindow::onRowAppended(int index) {
  const RunRow& row = controller_.rows().at(static_cast<size_t>(index));
  const std::string& folder = controller_.rowsDirectory();
  const std::wstring base = folder.empty() ? std::wstring() : widePath(folder);
  rowTexts_[0].push_back(win32::relativePath(base, widePath(row.file)));
  rowTexts_[1].push_back(row.backup.empty() ? std::wstring()
                                            : win32::relativePath(base, widePath(row.backup)));
  // The list asks for the texts as it shows them (LVN_GETDISPINFO), shortened
  // to the width of their columns.
  HWND list = control(ControlId::kResultList);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = LPSTR_TEXTCALLBACKW;
  const int at = ListView_InsertItem(list, &item);
  if (at >= 0) ListView_SetItemText(list, at, 1, LPSTR_TEXTCALLBACKW);
}

void Win32MainWindow::onLogLine(const std::string& line, LogKind kind) {
  appendLog(line, kind != LogKind::kInfo);
}

void Win32MainWindow::appendLog(const std::string& line, bool alert) {
  HWND log = control(ControlId::kLog);
  const std::wstring text = wide(line) + L"\r\n";
  // The end in characters: a rich edit box holds a line's end as one.
  GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
  const LRESULT end =
      richEditLibrary() != nullptr
          ? SendMessageW(log, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0)
          : GetWindowTextLengthW(log);
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.dwEffects = alert ? 0 : CFE_AUTOCOLOR;
  format.crTextColor = kRed;
  SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

void Win32MainWindow::onStatusChanged(const std::string& status) {
  setText(control(ControlId::kStatus), wide(status));
}

void Win32MainWindow::onRunningChanged(bool running) {
  for (ControlId choice : form::kRunChoices) EnableWindow(control(choice), !running);
  HWND bar = control(ControlId::kProgressBar);
  SendMessageW(bar, PBM_SETMARQUEE, running, 0);
  ShowWindow(bar, running ? SW_SHOWNA : SW_HIDE);
  if (!running && runEnded_) runEnded_();
  // After the task's last lines are shown.
  if (!running && closeWhenIdle_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32MainWindow::onProgressChanged() {
  setText(control(ControlId::kProgressLabel), wide(controller_.progressText()));
}

}  // namespace qx
