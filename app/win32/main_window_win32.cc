/*
 * Runs the main window's messages and commands. windowProc ties each HWND to its Win32MainWindow
 * through GWLP_USERDATA and hands every message to handleMessage, which sends clicks,
 * notifications, drops and shortcut keys on to the controller. The controller answers through the
 * MainControllerObserver callbacks at the end, which update the controls. A command that may need
 * a yes or no goes through run or close, which ask through ask_ before acting. A question raised
 * inside a controller call is stored in question_ and asked later from a posted kAskMessage.
 */
#include "app/win32/main_window_win32.h"

// After windows.h (from the header), which they need.
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <windowsx.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/shown_text.h"
#include "app/win32/changes_window.h"
#include "app/win32/window_basics.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"

namespace qx {

namespace {

using form::ControlId;
using win32::setText;
using win32::wide;

constexpr wchar_t kWindowClass[] = L"QxConvertMainWindow";
// WS_CLIPCHILDREN keeps the window's own background painting out of the areas its child controls
// cover.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The menu's commands are kListCommands in their order.
static_assert(Win32MainWindow::kShowChanges - Win32MainWindow::kOpenSelected + 1 ==
              std::size(kListCommands));
// The count check above would still pass if two commands swapped places; this one fails the build
// when kRestoreAll no longer sits at its own menu id.
static_assert(kListCommands[Win32MainWindow::kRestoreAll - Win32MainWindow::kOpenSelected] ==
              WindowCommand::kRestoreAll);

// The buffer holds one character more than the reported length, room for the terminating zero
// GetWindowTextW writes. The string is then cut to the count actually copied, which drops that
// zero and any shortfall if the text shrank between the two calls.
std::wstring windowText(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

// MB_DEFBUTTON2 makes No the default button, so Enter alone on the box answers no.
bool askYesNo(HWND owner, const std::string& question) {
  return MessageBoxW(owner, wide(question).c_str(), wide(form::title()).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

Win32MainWindow::Win32MainWindow(MainController& controller, std::shared_ptr<WindowCalls> calls,
                                 Win32FolderPicker picker)
    : controller_(controller), calls_(std::move(calls)), picker_(std::move(picker)) {
  win32::registerWindowClass(kWindowClass, &Win32MainWindow::windowProc, COLOR_BTNFACE);
  // Placed at the form's place, sized for the primary monitor's DPI; moved
  // to another monitor, it is laid out anew for that one's.
  const UINT dpi = win32::systemDpi();
  // Form sizes are at 96 DPI: at 144 DPI a width of 600 becomes MulDiv(600, 144, 96) = 900.
  const int width = MulDiv(form::kWindow.width, static_cast<int>(dpi), 96);
  const int height = MulDiv(form::kWindow.height, static_cast<int>(dpi), 96);
  // this goes along as the create parameter, which windowProc stores at WM_NCCREATE. WM_CREATE
  // then sets dpi_ and makes the controls before CreateWindowExW returns.
  if (!CreateWindowExW(0, kWindowClass, wide(form::title()).c_str(), kWindowStyle, form::kWindow.x,
                       form::kWindow.y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                       this)) {
    window_ = nullptr;
    throw std::runtime_error("the window cannot be created");
  }
  // dpi_ was read from the window's monitor in WM_CREATE, and scale uses it, so only the size is
  // redone; the position stays the form's.
  if (dpi_ != dpi) {
    // Its monitor has another DPI than the system's (changed since logon).
    SetWindowPos(window_, nullptr, 0, 0, scale(form::kWindow.width), scale(form::kWindow.height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Sets WS_EX_ACCEPTFILES, so files dragged onto the window arrive as WM_DROPFILES (onDropFiles).
  DragAcceptFiles(window_, TRUE);
  // The observer and the call queue are hooked up only now that the controls exist, so no
  // announcement reaches a control that is still null.
  controller_.setObserver(this);
  calls_->attach(window_);
}

Win32MainWindow::~Win32MainWindow() {
  // Unhooking comes before DestroyWindow. When the user has closed the window, WM_DESTROY has
  // already done these steps, and WM_NCDESTROY has set window_ to null, so DestroyWindow is
  // skipped here.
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
  // Each search starts after the previous hit, so rows come out in ascending order whatever order
  // they were selected in: selecting 2 then 0 gives {0, 2}.
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

bool Win32MainWindow::translateKeys(MSG& message) {
  if (window_ == nullptr) return false;
  // The open dialog "记录" takes its own messages first, so its Tab and Escape do not act on the
  // main window.
  if (HWND history = history_ ? history_->handle() : nullptr;
      history != nullptr && (message.hwnd == history || IsChild(history, message.hwnd))) {
    // Tab and Escape as in a dialog.
    return IsDialogMessageW(history, &message) != FALSE;
  }
  // Messages of other top-level windows, such as a changes window, are left to the loop.
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  // Accelerators come before dialog navigation, so the shortcut keys act wherever the focus is.
  if (keys_ != nullptr && TranslateAcceleratorW(window_, keys_, &message)) return true;
  // Caught before IsDialogMessageW, which would otherwise turn Enter into the default id named by
  // DM_GETDEFID, the start button.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      message.hwnd == control(ControlId::kBrowseButton)) {
    // Enter on a focused button clicks it, as in a dialog.
    SendMessageW(message.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  return IsDialogMessageW(window_, &message) != FALSE;
}

HMENU Win32MainWindow::listMenu() const {
  HMENU menu = CreatePopupMenu();
  const std::vector<int> selected = selectedRows();
  for (size_t i = 0; i < std::size(kListCommands); ++i) {
    // The selection is read once for all items. Item i gets the id kOpenSelected + i, so a pick
    // sends kListCommands[i] back through runCommand.
    const bool enabled = controller_.enabled(kListCommands[i], selected);
    AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED),
                kOpenSelected + static_cast<UINT>(i), wide(form::kListMenu[i]).c_str());
  }
  return menu;
}

LRESULT CALLBACK Win32MainWindow::windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries the create parameter. Storing the pointer here
  // lets WM_CREATE and every later message find the object.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    // Set now because WM_CREATE, still inside CreateWindowExW, already needs window_.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Null before WM_NCCREATE and after WM_NCDESTROY clears it; WM_GETMINMAXINFO, for one, can
  // arrive before WM_NCCREATE.
  if (self == nullptr) return DefWindowProcW(window, message, wp, lp);
  return self->handleMessage(message, wp, lp);
}

LRESULT Win32MainWindow::handleMessage(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_CREATE:
      dpi_ = win32::dpiOf(window_);
      createControls();
      return 0;
    // Calls queued for the window run here, on the thread that owns it.
    case WindowCalls::kMessage:
      calls_->runPending();
      return 0;
    case kAskMessage: {
      // Moved out and cleared before the box opens, so a question stored while it is up is neither
      // lost nor asked twice. The answer goes back to the controller.
      const std::string question = std::move(question_);
      question_.clear();
      controller_.answerQuestionBeforeRun(ask_(window_, question));
      return 0;
    }
    case WM_SETCURSOR:
      // Only for the window's own client area, not its children's. TRUE keeps DefWindowProcW from
      // putting back the class cursor over the split band.
      if (reinterpret_cast<HWND>(wp) == window_ && LOWORD(lp) == HTCLIENT &&
          onSplitMouse(message, lp)) {
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (onSplitMouse(message, lp)) return 0;
      break;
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
      // For example, a scaled window of 900 by 600 around a form client of 884 by 561 gives a
      // frame of 16 by 39, which is added to the least client size.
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
      // Menus and accelerators send a null lParam; controls send their own handle.
      onCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY:
      return onNotify(*reinterpret_cast<NMHDR*>(lp));
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wp) == control(ControlId::kResultList)) {
        POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // An lParam of -1 means the menu key or Shift+F10, which carry no position.
        if (lp == -1) {
          // From the keyboard: at the selected row, or the list's corner.
          RECT r{};
          const int row = selectedRow();
          if (row < 0 ||
              !ListView_GetItemRect(control(ControlId::kResultList), row, &r, LVIR_LABEL)) {
            // With no selected row, or no rectangle for it, the menu opens at the list's top-left
            // corner.
            r = {0, 0, 0, 0};
          }
          // The label's bottom-left, so the menu opens just below the row's text.
          at = {r.left, r.bottom};
          ClientToScreen(control(ControlId::kResultList), &at);
        }
        showListMenu(at);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      // DefWindowProcW runs first, so onControlColour has its result to fall back on.
      return onControlColour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp),
                             DefWindowProcW(window_, message, wp, lp));
    case WM_CLOSE:
      // Handled instead of passed on, since DefWindowProcW would destroy the window without
      // asking.
      close();
      return 0;
    case WM_DROPFILES:
      onDropFiles(reinterpret_cast<HDROP>(wp));
      return 0;
    case WM_DESTROY:
      controller_.setObserver(nullptr);
      calls_->detach();
      if (closed_) closed_();
      return 0;
    case WM_NCDESTROY: {
      // The handle is kept before window_ is cleared. With the user data reset, later messages go
      // straight to DefWindowProcW, and the destructor skips DestroyWindow.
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

void Win32MainWindow::onCommand(UINT id, UINT code, HWND from) {
  // A null source is a menu item or an accelerator, whose id is all that counts.
  if (from == nullptr) {
    runCommand(id);
    return;
  }
  if (from == control(ControlId::kBrowseButton) && code == BN_CLICKED) {
    chooseDirectory();
  } else if (from == control(ControlId::kStartButton) && code == BN_CLICKED) {
    run(WindowCommand::kRun);
  } else if (from == control(ControlId::kPreviewButton) && code == BN_CLICKED) {
    run(WindowCommand::kPreview);
  } else if (from == historyButton_ && code == BN_CLICKED) {
    showHistory();
  } else if (from == saveLogButton_ && code == BN_CLICKED) {
    saveShownLog();
  } else if (from == control(ControlId::kDirectoryBox) && code == EN_CHANGE) {
    // onDirectoryChanged sets showingDirectory_ while it writes the box, so its own EN_CHANGE is
    // not sent back to the controller as typing.
    if (!showingDirectory_) {
      controller_.typeDirectory(wideToUtf8(windowText(from)));
      // Its colour says whether the folder is there (onControlColour).
      InvalidateRect(from, nullptr, TRUE);
    }
  } else if (from == control(ControlId::kBackupBox) && code == BN_CLICKED) {
    controller_.setBackup(Button_GetCheck(from) == BST_CHECKED);
  } else if (from == control(ControlId::kFixPathsBox) && code == BN_CLICKED) {
    controller_.setFixPaths(Button_GetCheck(from) == BST_CHECKED);
  } else if (from == control(ControlId::kDialectBox) && code == CBN_SELCHANGE) {
    // CB_ERR (-1) when nothing is picked, which clears the dialect. Any other index is cast
    // straight to Dialect, so item i stands for Dialect value i.
    const auto index = static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0));
    controller_.setDialect(index < 0 ? std::nullopt : std::optional(static_cast<Dialect>(index)));
  }
}

void Win32MainWindow::onDropFiles(HDROP drop) {
  std::vector<std::string> paths;
  // Index 0xFFFFFFFF asks for the number of names dropped.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The first call gives the name's length without its terminating zero, hence the +1. The
    // second copies it and returns the count, to which the buffer is cut.
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    const std::string utf8 = wideToUtf8(name);
    // A name outside GBK is not there for the walk: the drop is refused.
    paths.push_back(pathFromArgument(utf8).value_or(utf8));
  }
  DragFinish(drop);
  controller_.drop(paths);
}

LRESULT Win32MainWindow::onNotify(NMHDR& header) {
  if (header.hwndFrom == control(ControlId::kTabs) && header.code == TCN_SELCHANGE) {
    showPage(TabCtrl_GetCurSel(header.hwndFrom));
  } else if (header.hwndFrom == control(ControlId::kResultList)) {
    if (header.code == NM_DBLCLK) {
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      // Whether Shift was held is passed along with the clicked item and the selection. Changes,
      // if the controller gives any, open in their own window.
      openChanges(controller_.doubleClick(click.iItem, selectedRows(),
                                          (click.uKeyFlags & LVKF_SHIFT) != 0));
    } else if (header.code == NM_CUSTOMDRAW) {
      // The list reads the custom-draw answer from WM_NOTIFY's return: CDRF_DODEFAULT unless
      // onListDraw sets more.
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

void Win32MainWindow::chooseDirectory() {
  // Without a picker the controller is given nullopt, as for a cancelled dialog.
  controller_.chooseDirectory(picker_ ? picker_(window_, controller_.directory()) : std::nullopt);
}

void Win32MainWindow::run(WindowCommand command) {
  if (const auto question = controller_.questionBefore(command)) {
    // A no stops the command. A yes, or no question at all, lets it act on the selected rows.
    if (!ask_(window_, *question)) return;
  }
  openChanges(controller_.perform(command, selectedRows()));
}

void Win32MainWindow::close() {
  if (const auto question = controller_.questionBeforeClose()) {
    if (!ask_(window_, *question)) return;
  }
  // Else it stays: a run told to stop shows its end; closed again meanwhile,
  // or during a restore, the window closes once the task has ended
  // (onRunningChanged).
  if (controller_.close()) DestroyWindow(window_);
}

HWND Win32MainWindow::openChanges(const std::optional<RowChanges>& changes) {
  return changes ? openChangesWindow(window_, *changes, dpi_) : nullptr;
}

HWND Win32MainWindow::showChanges(int row) {
  return openChanges(controller_.changesOf(row));
}

void Win32MainWindow::showListMenu(POINT screen) {
  HMENU menu = listMenu();
  // TPM_RETURNCMD returns the picked id instead of posting WM_COMMAND, and 0 when the menu is
  // dismissed. runCommand ignores 0, since it lies outside every id range.
  const UINT picked = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, window_, nullptr));
  DestroyMenu(menu);
  runCommand(picked);
}

void Win32MainWindow::runCommand(UINT id) {
  // A shortcut acts as its control would, only when the control takes input,
  // and shows the page "目录替换" that holds it.
  const auto press = [this](ControlId button) {
    if (!IsWindowEnabled(control(button))) return false;
    showPage(0);
    return true;
  };
  if (id >= kOpenSelected && id <= kShowChanges) {
    // The menu's commands act on every selected row, in the list's order.
    run(kListCommands[id - kOpenSelected]);
    return;
  }
  switch (id) {
    case kBrowseKey:
      if (press(ControlId::kBrowseButton)) chooseDirectory();
      break;
    case kRunKey:
      if (press(ControlId::kStartButton)) run(WindowCommand::kRun);
      break;
    case kBackupKey:
      if (press(ControlId::kBackupBox)) {
        HWND box = control(ControlId::kBackupBox);
        // BM_SETCHECK sends no BN_CLICKED, so the controller is told here, as onCommand would tell
        // it for a click.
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
          directory.empty() ? std::wstring() : wide(displayPath(directory)));
  showingDirectory_ = false;
}

void Win32MainWindow::onLogLine(const std::string& line, LogLineKind kind) {
  appendLog(line, kind);
}

void Win32MainWindow::appendLog(const std::string& line, LogLineKind kind) {
  HWND log = control(ControlId::kLog);
  const std::wstring text = wide(line) + L"\r\n";
  // The end in characters: a rich edit box holds a line's end as one.
  GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
  // Without the rich edit library the box is a plain edit, whose text length and selection
  // positions count a line end alike.
  const LRESULT end =
      win32::richEditLibrary() != nullptr
          ? SendMessageW(log, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0)
          : GetWindowTextLengthW(log);
  // An empty selection at the end, so the format below applies only to the inserted text.
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR | CFM_BOLD;
  // With CFE_AUTOCOLOR off, crTextColor applies, so only alerts turn red. CFE_BOLD is in dwMask,
  // so every line but the run's first is set to not bold.
  format.dwEffects =
      (isAlert(kind) ? 0 : CFE_AUTOCOLOR) | (kind == LogLineKind::kRunStart ? CFE_BOLD : 0);
  format.crTextColor = kAlertColour;
  SendMessageW(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  // Keeps the newest line in view, however long the log has grown.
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
  // A restore from the dialog "记录" has ended: the run shows restored.
  if (Win32HistoryWindow* shown = history()) shown->reload();
  if (!running && runEnded_) runEnded_();
  // After the task's last lines are shown.
  if (!running && controller_.closeWhenIdle()) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32MainWindow::onProgressChanged() {
  setText(control(ControlId::kProgressLabel), wide(controller_.progressText()));
}

void Win32MainWindow::onDialectCountsChanged() {
  HWND label = control(ControlId::kDialectCounts);
  setText(label, wide(controller_.dialectCountsText()));
  // Its colour says whether the counts point elsewhere (onControlColour).
  InvalidateRect(label, nullptr, TRUE);
}

void Win32MainWindow::onQuestionBeforeRun(const std::string& question) {
  question_ = question;
  // The controller calls this in the middle of its own work. The question is stored and
  // kAskMessage posted, so the box opens from the message loop once that call has returned, and
  // handleMessage passes the answer back.
  PostMessageW(window_, kAskMessage, 0, 0);
}

}  // namespace qx
