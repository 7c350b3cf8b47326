// The Win32 main window's controls: made from the form's table, filled,
// laid out for the window's size and DPI, painted, and the result list's
// rows, whose texts the list asks for as it shows them.
#include "app/win32/main_window_win32.h"

// After windows.h (from the header), which they need.
#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/core/notes_layout.h"
#include "app/core/shown_text.h"
#include "app/win32/notes_page.h"
#include "app/win32/window_basics.h"
#include "convert/dialect.h"

namespace qx {

namespace {

using form::ControlId;
using form::Kind;
using win32::setText;
using win32::wide;

// The height of the dialect box with its list dropped, in form pixels.
constexpr int kDroppedComboHeight = 200;
// What a cell of the list keeps free around its text, in form pixels.
constexpr int kCellMargin = 16;
// The text of a preview's rows: nothing was written.
constexpr COLORREF kPreviewGrey = RGB(128, 128, 128);

// The Win32 control class and styles of a kind of control.
struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle = 0;
};

// The tab control's lower margin, below the list, belongs to the band that
// drags the split between the tabs and the log: the pointer goes through to
// the window there.
LRESULT CALLBACK passSplitBand(HWND tabs, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                               DWORD_PTR window) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(tabs, &passSplitBand, id);
  if (message == WM_NCHITTEST) {
    const auto* self = reinterpret_cast<const Win32MainWindow*>(window);
    POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ScreenToClient(GetParent(tabs), &at);
    const form::Rect band = self->splitBand();
    if (at.x >= band.x && at.x < band.x + band.width && at.y >= band.y &&
        at.y < band.y + band.height) {
      return HTTRANSPARENT;
    }
  }
  return DefSubclassProc(tabs, message, wp, lp);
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

// The prompt of the dialect box while nothing is chosen, drawn over its empty
// field in the grey of disabled text: a cue banner (CB_SETCUEBANNER) shows on
// some systems only (not under Wine), and this way it shows alike everywhere.
// Drawn also for WM_PRINTCLIENT, so that a picture of the box holds it.
void drawPrompt(HWND box, HDC dc) {
  if (SendMessageW(box, CB_GETCURSEL, 0, 0) != CB_ERR) return;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (!GetComboBoxInfo(box, &info)) return;
  const std::wstring prompt = wide(form::kDialectPrompt);
  const int saved = SaveDC(dc);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  RECT field = info.rcItem;
  field.left += GetSystemMetrics(SM_CXEDGE);
  DrawTextW(dc, prompt.c_str(), static_cast<int>(prompt.size()), &field,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  RestoreDC(dc, saved);
}

LRESULT CALLBACK showPrompt(HWND box, UINT message, WPARAM wp, LPARAM lp, UINT_PTR id,
                            DWORD_PTR /*data*/) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(box, &showPrompt, id);
  const LRESULT result = DefSubclassProc(box, message, wp, lp);
  if (message == WM_PAINT) {
    HDC dc = GetDC(box);
    drawPrompt(box, dc);
    ReleaseDC(box, dc);
  } else if (message == WM_PRINTCLIENT) {
    drawPrompt(box, reinterpret_cast<HDC>(wp));
  }
  return result;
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
  if (control.id == ControlId::kLog && win32::richEditLibrary() != nullptr) {
    made.name = MSFTEDIT_CLASS;
    // The scroll bar stays, as an edit box's does, also while all lines fit.
    made.style |= ES_DISABLENOSCROLL;
  }
  if (control.id == ControlId::kStartButton) made.style = BS_DEFPUSHBUTTON | WS_TABSTOP;
  // A command of the page "说明" stays on its line whole (a wrapped
  // "<$ATTACKMONSTER_MAX_HP>" reads as two names): a longer one scrolls.
  if (control.page == form::Page::kNotes && control.kind == Kind::kTextBox) {
    made.style |= ES_AUTOHSCROLL | WS_HSCROLL;
  }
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

}  // namespace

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
  SetWindowSubclass(control(ControlId::kTabs), &passSplitBand, 3,
                    reinterpret_cast<DWORD_PTR>(this));
  made_ = true;
  keys_ = createKeys();
  // The page "说明"'s controls right after the list for Tab, as the form's
  // pages follow each other, though made after every fixed control.
  HWND previous = control(ControlId::kResultList);
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    for (const ControlId id : {form::notesLabel(i), form::notesBox(i)}) {
      SetWindowPos(control(id), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = control(id);
    }
  }
  // "预览" next to "替换" for Tab, though made after every control of the form.
  SetWindowPos(control(ControlId::kPreviewButton), control(ControlId::kStartButton), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The path mend option below them, row by row, before the list.
  SetWindowPos(control(ControlId::kFixPathsBox), control(ControlId::kPreviewButton), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Below every other control, so that it never paints over a page's controls.
  SetWindowPos(control(ControlId::kTabs), HWND_BOTTOM, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  createLogButtons();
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
  all.push_back(historyButton_);
  all.push_back(saveLogButton_);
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
  SetWindowSubclass(dialects, &showPrompt, 2, 0);
  SendMessageW(dialects, CB_SETCURSEL,
               controller_.dialect() ? static_cast<WPARAM>(*controller_.dialect()) : WPARAM(-1), 0);
  Button_SetCheck(control(ControlId::kBackupBox),
                  controller_.backup() ? BST_CHECKED : BST_UNCHECKED);
  Button_SetCheck(control(ControlId::kFixPathsBox),
                  controller_.fixPaths() ? BST_CHECKED : BST_UNCHECKED);
  split_ = form::parseSplit(controller_.rememberedSplit().value_or(""));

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

  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    const DialectInfo& dialect = dialectInfo(kAllDialects[i]);
    setText(control(form::notesLabel(i)), wide(dialect.commandsCaption));
    setText(control(form::notesBox(i)), wide(dialect.commands));
  }
  // The log only grows; the box's small default limit would drop lines.
  HWND log = control(ControlId::kLog);
  if (win32::richEditLibrary() != nullptr) {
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
  font_ = win32::messageFont(dpi_);
  for (HWND c : allControls()) {
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (old != nullptr) DeleteObject(old);
}

void Win32MainWindow::layout() {
  if (!made_) return;
  if (IsIconic(window_)) return;
  win32::Layout places = placesNow();
  const win32::LogButtonPlaces logButtons = win32::placeLogButtons(places, static_cast<int>(dpi_));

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
  // Each row's paths are shortened to their column: with new widths every row
  // is drawn again whole, not only the part the resize uncovered.
  InvalidateRect(list, nullptr, TRUE);

  const auto place = [](HWND w, const form::Rect& r) {
    SetWindowPos(w, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(historyButton_, logButtons.history);
  place(saveLogButton_, logButtons.saveLog);

  // The page "说明" from what its texts need in the window's font: every
  // command and every table's columns whole, the rest of the width shared.
  win32::NotesControls notes;
  notes.heading = mappingHeading_;
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    notes.labels[i] = control(form::notesLabel(i));
    notes.boxes[i] = control(form::notesBox(i));
    notes.names[i] = mappingNames_[i];
    notes.tables[i] = mappingTables_[i];
  }
  win32::placeNotes(notes,
                    form::layOutNotes(win32::notesArea(places, static_cast<int>(dpi_)),
                                      win32::measureNotes(notes, dpi_), win32::notesMetrics(dpi_)));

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

win32::Layout Win32MainWindow::placesNow() const {
  RECT client{};
  GetClientRect(window_, &client);
  win32::Layout places =
      win32::layOut({client.right, client.bottom}, formClient(), static_cast<int>(dpi_));
  if (split_) win32::applySplit(places, *split_, static_cast<int>(dpi_));
  return places;
}

form::Rect Win32MainWindow::splitBand() const {
  return win32::splitBand(placesNow(), static_cast<int>(dpi_));
}

bool Win32MainWindow::onSplitMouse(UINT message, LPARAM lp) {
  if (!made_) return false;
  POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  if (message == WM_SETCURSOR) {
    GetCursorPos(&at);
    ScreenToClient(window_, &at);
  }
  const form::Rect band = splitBand();
  const bool over =
      at.x >= band.x && at.x < band.x + band.width && at.y >= band.y && at.y < band.y + band.height;
  switch (message) {
    case WM_SETCURSOR:
      if (!over && !dragOffset_) return false;
      SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
      return true;
    case WM_LBUTTONDOWN:
      if (!over) return false;
      dragOffset_ = placesNow().places[form::indexOf(ControlId::kLog)].y - at.y;
      SetCapture(window_);
      return true;
    case WM_MOUSEMOVE: {
      if (!dragOffset_) return false;
      // The log's new top; its bottom stays where it is.
      const win32::Layout now = placesNow();
      const form::Rect& tabs = now.places[form::indexOf(ControlId::kTabs)];
      const form::Rect& log = now.places[form::indexOf(ControlId::kLog)];
      const int top = at.y + *dragOffset_;
      const int shared = tabs.height + log.height;
      const int logHeight = log.y + log.height - top;
      split_ = form::Split{std::max(1, shared - logHeight), std::max(1, logHeight)};
      layout();
      return true;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (!dragOffset_) return false;
      // Let go, or the capture taken away: the split stays where it is now,
      // kept whole by applySplit's limits, and is remembered.
      dragOffset_.reset();
      if (message == WM_LBUTTONUP) ReleaseCapture();
      if (split_) {
        const win32::Layout now = placesNow();
        split_ = form::Split{now.places[form::indexOf(ControlId::kTabs)].height,
                             now.places[form::indexOf(ControlId::kLog)].height};
        controller_.rememberSplit(form::splitText(*split_));
      }
      return true;
    default:
      return false;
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
  ShowWindow(mappingHeading_, page == 1 ? SW_SHOWNA : SW_HIDE);
  for (size_t i = 0; i < std::size(mappingTables_); ++i) {
    ShowWindow(mappingNames_[i], page == 1 ? SW_SHOWNA : SW_HIDE);
    ShowWindow(mappingTables_[i], page == 1 ? SW_SHOWNA : SW_HIDE);
  }
  TabCtrl_SetCurSel(control(ControlId::kTabs), page);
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
  const RowText row = controller_.rowText(request.iItem);
  if (row.fullFile.empty()) return;
  // The file's full path, and its backup's below it.
  std::wstring tip = wide(row.fullFile);
  if (!row.fullBackup.empty()) tip += L"\r\n" + wide(row.fullBackup);
  if (row.preview) tip += L"\r\n" + wide(kPreviewNote);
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
  if (from == control(ControlId::kDialectCounts) && controller_.dialectCountsInError()) {
    SetTextColor(dc, kAlertColour);  // its background as every label's of the page, below
  }
  if (from == control(ControlId::kDirectoryBox)) {
    if (controller_.directoryInError()) SetTextColor(dc, kAlertColour);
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

void Win32MainWindow::onListDraw(NMLVCUSTOMDRAW& draw, LRESULT& result) const {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
    result = CDRF_NOTIFYITEMDRAW;
  } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT &&
             controller_.isPreviewRow(static_cast<int>(draw.nmcd.dwItemSpec))) {
    draw.clrText = kPreviewGrey;
    result = CDRF_NEWFONT;
  }
}

void Win32MainWindow::onRowsCleared() {
  ListView_DeleteAllItems(control(ControlId::kResultList));
  for (auto& texts : rowTexts_) texts.clear();
}

void Win32MainWindow::onRowAppended(int index) {
  const RowText row = controller_.rowText(index);
  rowTexts_[0].push_back(wide(row.file));
  rowTexts_[1].push_back(wide(row.backup));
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

}  // namespace qx
