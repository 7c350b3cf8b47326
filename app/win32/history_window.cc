/*
 * Builds the Win32 history window: a report list of past runs above a read-only log box, with
 * restore, open-folder, save-log and close buttons, plus helpers for the save dialog, opening
 * Explorer, warnings and saving a log. The constructor passes this to CreateWindowExW; windowProc
 * stores it at WM_NCCREATE, and WM_CREATE builds the controls and fills them from the page.
 * Selection changes reach showSelected, which fills the log and enables the buttons from the page
 * and the controller's running state. The window can be destroyed before the object; WM_NCDESTROY
 * then clears every handle so later calls return early.
 */
#include "app/win32/history_window.h"

// After windows.h (from the header), which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/form.h"
#include "app/core/history_page.h"
#include "app/win32/window_basics.h"
#include "platform/encoding_windows.h"
#include "platform/files.h"

namespace qx {

namespace {

using win32::setText;
using win32::wide;

constexpr wchar_t kWindowClass[] = L"QxConvertHistoryWindow";
// The window's size, and the list's columns' widths, in pixels at 96 dots per inch.
constexpr int kWidth = 900;
constexpr int kHeight = 600;
// More widths than columns fails to compile; fewer would leave the rest zero.
constexpr std::array<int, kHistoryColumns.size()> kColumnWidths = {150, 80, 260, 250, 80};
// The buttons' captions and widths, in the order of their ids.
constexpr std::string_view kButtonTexts[] = {kHistoryRestoreButton, kHistoryOpenFolderButton,
                                             kHistorySaveLogButton, "关闭"};
// Indexed like buttons_: the first three are laid out from the left, the last is the close button
// at the right edge.
constexpr int kButtonWidths[] = {110, 120, 90, 80};

// A text box shows a line's end as CR LF only.
std::wstring withCrLf(const std::wstring& text) {
  std::wstring shown;
  // Reserves room for about one added CR per 32 characters, so most texts need no reallocation.
  shown.reserve(text.size() + text.size() / 32);
  for (const wchar_t c : text) {
    // Existing CRs are dropped before each LF gets one, so "a\r\nb" and "a\nb" both come out as
    // "a\r\nb".
    if (c == L'\r') continue;
    if (c == L'\n') shown += L'\r';
    shown += c;
  }
  return shown;
}

}  // namespace

// Asks for a .txt file, starting at the default log name; the chosen path, or nullopt when the
// dialog is cancelled or fails.
std::optional<std::wstring> askForLogFile(HWND owner) {
  std::wstring file = wide(kSaveLogFileName);
  // The same buffer holds the initial name and receives the chosen path; the NUL padding gives the
  // dialog MAX_PATH * 4 characters to write into.
  file.resize(MAX_PATH * 4, L'\0');
  // "文本文件 (*.txt)", then the pattern, each ended by a NUL, and one more.
  const std::wstring filter =
      wide(std::string(kSaveLogFileKind) + " (" + std::string(kSaveLogFilePattern) + ")") + L'\0' +
      wide(kSaveLogFilePattern) + L'\0' + L'\0';
  const std::wstring title = wide(kHistorySaveLogButton);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  // Cuts the padding at the first NUL, after the path the dialog wrote.
  file.resize(file.find(L'\0'));
  return file;
}

bool openFolderInExplorer(const std::string& nativePath) {
  const std::optional<std::wstring> folder = gbkToWide(nativePath);
  // A path that cannot be converted from GBK is not opened.
  if (!folder) return false;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", folder->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success and an error code of 32 or less otherwise.
  return result > 32;
}

// Shows text in a warning box titled with the owner's own caption.
void warn(HWND owner, const std::string& text) {
  // One more than the length for the NUL that GetWindowTextW writes; resizing to the count it
  // returns drops that NUL, and leaves an empty title when nothing is read.
  std::wstring title(static_cast<size_t>(GetWindowTextLengthW(owner)) + 1, L'\0');
  title.resize(
      static_cast<size_t>(GetWindowTextW(owner, title.data(), static_cast<int>(title.size()))));
  MessageBoxW(owner, wide(text).c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

// Writes text to a path from ask and returns true only when it was written. No ask or a cancelled
// dialog returns false silently; a path GBK cannot hold or a failed write warns through warning
// when one is set.
bool saveLog(HWND owner, const std::string& text, const Win32SavePathAsker& ask,
             const Win32Warning& warning) {
  const std::optional<std::wstring> path = ask ? ask(owner) : std::nullopt;
  if (!path) return false;
  // The platform's paths are in the system's code page.
  const std::optional<std::string> native = wideToGbk(*path);
  if (native && writeFile(*native, text)) return true;
  if (warning) warning(owner, saveLogFailedText(wideToUtf8(*path)));
  return false;
}

Win32HistoryWindow::Win32HistoryWindow(HWND owner, MainController& controller, Calls calls,
                                       UINT dpi)
    : controller_(controller),
      calls_(std::move(calls)),
      page_(controller.historyFolder()),
      dpi_(dpi) {
  win32::registerWindowClass(kWindowClass, &Win32HistoryWindow::windowProc, COLOR_BTNFACE);
  // this travels as the create parameter; windowProc stores it at WM_NCCREATE, and WM_CREATE
  // builds the controls before CreateWindowExW returns.
  if (!CreateWindowExW(WS_EX_DLGMODALFRAME, kWindowClass, wide(kHistoryTitle).c_str(),
                       WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                       scale(kWidth), scale(kHeight), owner, nullptr, GetModuleHandleW(nullptr),
                       this)) {
    window_ = nullptr;
    throw std::runtime_error("the history window cannot be created");
  }
  ShowWindow(window_, SW_SHOWNORMAL);
}

// WM_NCDESTROY clears window_, so a window the user already closed is not destroyed again. The
// window goes before the font it uses is deleted.
Win32HistoryWindow::~Win32HistoryWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

// Finds a button by its control id, so callers name it by its Button value; null when no button
// has that id.
HWND Win32HistoryWindow::button(Button which) const {
  for (std::size_t i = 0; i < std::size(buttons_); ++i) {
    if (GetDlgCtrlID(buttons_[i]) == static_cast<int>(which)) return buttons_[i];
  }
  return nullptr;
}

int Win32HistoryWindow::selectedRow() const {
  // -1 when no row is selected or the list is gone.
  return list_ == nullptr ? -1 : ListView_GetNextItem(list_, -1, LVNI_SELECTED);
}

LRESULT CALLBACK Win32HistoryWindow::windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // Storing the object here lets WM_CREATE and every later message reach handleMessage.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32HistoryWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32HistoryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE, and after WM_NCDESTROY clears the pointer, go to the default
  // procedure.
  if (self == nullptr) return DefWindowProcW(window, message, wp, lp);
  return self->handleMessage(message, wp, lp);
}

LRESULT Win32HistoryWindow::handleMessage(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_CREATE:
      // The controls come first, so reload has a list and log to fill.
      createControls();
      reload();
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wp));
      return 0;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lp);
      // LVN_ITEMCHANGED also fires for focus and other state bits; only a change in the selected
      // bit refreshes the log and buttons.
      if (header.hwndFrom == list_ && header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) != 0 &&
            ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0) {
          showSelected();
        }
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_NCDESTROY: {
      HWND window = window_;
      // Detaching the object sends any later message to the default procedure; the nulled handles
      // make layout, reload and showSelected return early and the destructor skip DestroyWindow.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      list_ = log_ = nullptr;
      std::fill(std::begin(buttons_), std::end(buttons_), nullptr);
      // Uses the saved handle, as window_ is already null.
      return DefWindowProcW(window, message, wp, lp);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wp, lp);
}

void Win32HistoryWindow::createControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Every control starts at zero size; layout places them.
  const auto make = [&](const wchar_t* type, DWORD style, DWORD exStyle, UINT id,
                        const std::wstring& text) {
    return CreateWindowExW(exStyle, type, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                           window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance,
                           nullptr);
  };
  list_ = make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
               WS_EX_CLIENTEDGE, 100, L"");
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < kHistoryColumns.size(); ++i) {
    std::wstring caption = wide(kHistoryColumns[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = caption.data();
    column.cx = scale(kColumnWidths[i]);
    ListView_InsertColumn(list_, static_cast<int>(i), &column);
  }
  log_ = make(WC_EDITW,
              ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                  WS_HSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE, 101, L"");
  // A long run's log is longer than an edit box holds by default.
  SendMessageW(log_, EM_SETLIMITTEXT, 0, 0);
  for (std::size_t i = 0; i < std::size(buttons_); ++i) {
    // The first three buttons take consecutive ids from kRestore, in kButtonTexts' order; the last
    // takes kClose.
    const UINT id = i + 1 < std::size(buttons_) ? kRestore + static_cast<UINT>(i) : kClose;
    buttons_[i] = make(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, 0, id, wide(kButtonTexts[i]));
  }
  // Owned by the object and deleted in its destructor.
  font_ = win32::messageFont(dpi_);
  for (HWND control : {list_, log_, buttons_[0], buttons_[1], buttons_[2], buttons_[3]}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // Places the controls for the current client size; before this, layout found no list and
  // returned.
  layout();
}

void Win32HistoryWindow::layout() {
  if (list_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int margin = scale(8);
  const int buttonHeight = scale(26);
  // At 96 dpi, margin 8 and buttons 26 high: a client 600 high puts the buttons at 566, height is
  // 566 - 24 = 542, the list gets 180 and the log 362 from y = 196. The max keeps the buttons
  // below the top margin in a tiny window.
  const int buttonsTop = std::max(margin, static_cast<int>(client.bottom) - margin - buttonHeight);
  // The list a third of the height above the buttons, the log the rest.
  const int height = std::max(0, buttonsTop - 3 * margin);
  const int listHeight = height / 3;
  const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(list_, nullptr, margin, margin, width, listHeight, flags);
  SetWindowPos(log_, nullptr, margin, 2 * margin + listHeight, width, height - listHeight, flags);
  // The three actions from the left, "关闭" at the right.
  int x = margin;
  for (std::size_t i = 0; i + 1 < std::size(buttons_); ++i) {
    SetWindowPos(buttons_[i], nullptr, x, buttonsTop, scale(kButtonWidths[i]), buttonHeight, flags);
    x += scale(kButtonWidths[i]) + margin;
  }
  const int closeWidth = scale(kButtonWidths[3]);
  // At 96 dpi x ends at 352 after the three buttons; the max keeps close right of them in a narrow
  // window, past the right edge if need be.
  SetWindowPos(buttons_[3], nullptr,
               std::max(x, static_cast<int>(client.right) - margin - closeWidth), buttonsTop,
               closeWidth, buttonHeight, flags);
}

// Rereads the page and rebuilds the list, keeping the selected row by index while it still exists,
// else selecting the first.
void Win32HistoryWindow::reload() {
  if (list_ == nullptr) return;
  // Read before the list is cleared, which drops the selection.
  const int selected = selectedRow();
  page_.reload();
  ListView_DeleteAllItems(list_);
  const int count = static_cast<int>(page_.runs().size());
  for (int row = 0; row < count; ++row) {
    const std::vector<std::string> columns = page_.columns(row);
    for (std::size_t column = 0; column < columns.size(); ++column) {
      std::wstring text = wide(columns[column]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = row;
      item.iSubItem = static_cast<int>(column);
      item.pszText = text.data();
      // Column 0 inserts the row and the rest set its subitems, so the first column must come
      // first.
      if (column == 0) {
        ListView_InsertItem(list_, &item);
      } else {
        ListView_SetItem(list_, &item);
      }
    }
  }
  if (count == 0) {
    // With no runs no row is selected, so showSelected leaves this text in place and disables the
    // buttons.
    setText(log_, withCrLf(wide(page_.emptyText())));
  } else {
    const int keep = selected >= 0 && selected < count ? selected : 0;
    // Selecting fires LVN_ITEMCHANGED and so showSelected; the call below also covers the empty
    // list, where no notification comes.
    ListView_SetItemState(list_, keep, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, keep, FALSE);
  }
  showSelected();
}

void Win32HistoryWindow::showSelected() {
  if (list_ == nullptr) return;
  const int row = selectedRow();
  // With no row the log keeps what it shows; canRestore is asked with -1 as well.
  if (row >= 0) setText(log_, withCrLf(wide(page_.log(row))));
  // Restore also stays off while the controller reports a run.
  EnableWindow(button(kRestore), page_.canRestore(row) && !controller_.running());
  EnableWindow(button(kOpenFolder), row >= 0);
  EnableWindow(button(kSaveLog), row >= 0);
}

void Win32HistoryWindow::onCommand(UINT id) {
  const int row = selectedRow();
  switch (id) {
    case kRestore:
      restoreSelected();
      break;
    case kOpenFolder:
      // An empty folder, or no openFolder call set, does nothing.
      if (const std::string folder = page_.folder(row); !folder.empty() && calls_.openFolder) {
        calls_.openFolder(folder);
      }
      break;
    case kSaveLog:
      if (row >= 0) saveLog(window_, page_.log(row), calls_.askSavePath, calls_.warning);
      break;
    case kClose:
      // As with WM_CLOSE, the window goes while the object stays for its owner to delete.
      DestroyWindow(window_);
      break;
    default:
      break;
  }
}

void Win32HistoryWindow::restoreSelected() {
  const int row = selectedRow();
  const std::optional<std::string> question = page_.restoreQuestion(row);
  // Restores only when the page gives a question and confirm answers yes; no question or no
  // confirm call does nothing.
  if (!question || !calls_.confirm || !calls_.confirm(window_, *question)) return;
  if (const HistoryEntry* run = page_.run(row)) controller_.startRestoreRun(*run);
  // Rereads the controller's running state, which sets whether restore stays enabled.
  showSelected();
}

}  // namespace qx
