// The main window "窗口" on the Win32 API: a thin view over MainController.
//
// Built from the form's table (app/core/form.h): every control is the Win32
// common control its kind calls for (the log a rich edit box, so that failures
// show in red), at the form's place, scaled to the DPI of the monitor the
// window is on, and follows the window as it grows or shrinks (see
// window_layout.h). Clicks and keys go to the controller, which decides what
// can act and what is asked first; every change the controller announces is
// shown. All text goes through the wide-character API: UTF-8 texts and GBK
// paths from the core are decoded here, at the view's edge.
//
// main_window_win32.cc holds the window's messages and commands,
// main_window_controls.cc its controls, their layout and the result list.
#ifndef QX_APP_WIN32_MAIN_WINDOW_WIN32_H_
#define QX_APP_WIN32_MAIN_WINDOW_WIN32_H_

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "app/core/shown_text.h"
#include "app/win32/history_window.h"
#include "app/win32/window_calls.h"
#include "app/win32/window_layout.h"

namespace qx {

// Asks for the directory to convert, starting at `start` (native path): the
// picked folder's native path, or nullopt when the user cancelled.
using Win32FolderPicker =
    std::function<std::optional<std::string>(HWND owner, const std::string& start)>;

// Asks the user a yes-or-no question (UTF-8) in a box owned by `owner`; true
// for yes. The window's default is the system's message box.
using Win32YesNo = std::function<bool(HWND owner, const std::string& question)>;
bool askYesNo(HWND owner, const std::string& question);

class Win32MainWindow : private MainControllerObserver {
 public:
  // The commands of the result list's pop-up menu, as WM_COMMAND ids, in the
  // order of kListCommands. Clear of IDOK and IDCANCEL, which Enter and
  // Escape send.
  enum MenuCommand : UINT { kOpenSelected = 40001, kRestoreSelected, kRestoreAll, kShowChanges };
  // The window's shortcut keys, as WM_COMMAND ids: Alt+B "浏览...", Alt+R
  // "替换", Alt+K the backup box, Ctrl+Tab and Ctrl+Shift+Tab the next and
  // the previous page. The buttons' texts are fixed, so no "&" marks them.
  enum KeyCommand : UINT {
    kBrowseKey = 40101,
    kRunKey,
    kBackupKey,
    kNextPageKey,
    kPreviousPageKey
  };

  // Creates the window, not yet shown, and becomes the controller's observer.
  // `calls` must be the queue the controller posts to. Common controls must be
  // initialised first. Throws std::runtime_error when the window cannot be made.
  Win32MainWindow(MainController& controller, std::shared_ptr<WindowCalls> calls,
                  Win32FolderPicker picker);
  // Destroys the window; calls of a run still on their way are dropped.
  ~Win32MainWindow() override;

  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  HWND handle() const { return window_; }
  // The control of the form.
  HWND control(form::ControlId id) const { return controls_[form::indexOf(id)]; }
  // The table of the page "说明" of what the dialect's commands become: a
  // list view of two columns, form::kMappingColumns.
  HWND mappingTable(Dialect dialect) const { return mappingTables_[static_cast<int>(dialect)]; }
  // The first selected row of "超级列表框1", or -1 when none is.
  int selectedRow() const;
  // Every selected row, in the list's order.
  std::vector<int> selectedRows() const;
  // The dots per inch the window is laid out for.
  UINT dpi() const { return dpi_; }
  // A new pop-up menu "超级列表框" whose items send the MenuCommand ids, the
  // commands that cannot act now (MainController::enabled) greyed. The
  // caller destroys it.
  HMENU listMenu() const;
  // Opens the changes of the row (index into the controller's rows) in a
  // window of its own, owned by this one; null without a row.
  HWND showChanges(int row);
  // Replaces the questions' box (tests answer it themselves).
  void setQuestionBox(Win32YesNo ask) { ask_ = std::move(ask); }
  // Gives a message of the thread's loop to the window's keyboard handling
  // before it is dispatched: the shortcut keys, then Tab, Enter (runs, or
  // clicks the focused button) and Escape as in a dialog. True when the
  // message was handled and must not be dispatched.
  bool translateKeys(MSG& message);
  // Appends a line (UTF-8, without its line end) to the log and shows it: in
  // red for a failure or a warning, bold for the line that opens a run.
  void appendLog(const std::string& line, LogLineKind kind);
  // The buttons "记录" and "保存日志" below the log.
  HWND historyButton() const { return historyButton_; }
  HWND saveLogButton() const { return saveLogButton_; }
  // Opens the dialog "记录" over the window, or brings it up when it is open.
  Win32HistoryWindow& showHistory();
  // The dialog "记录" while it is open, else null.
  Win32HistoryWindow* history() const;
  // 保存日志: the log's lines to a file the user picks.
  void saveShownLog();
  // Replaces the file dialog, Explorer and the warning box of 保存日志 and of
  // the dialog "记录" (tests); the questions are the window's (setQuestionBox).
  void setHistoryCalls(Win32HistoryWindow::Calls calls) { historyCalls_ = std::move(calls); }
  // The band between the tabs and the log that drags the split, in the client
  // area, and the split the window keeps (none: the form's own).
  form::Rect splitBand() const;
  std::optional<form::Split> split() const { return split_; }
  // Called each time the window has shown the end of a run.
  void setRunEndedHook(std::function<void()> hook) { runEnded_ = std::move(hook); }
  // Called when the window is being destroyed (closed by the user).
  void setClosedHook(std::function<void()> hook) { closed_ = std::move(hook); }

 private:
  // Control ids: the form's table index plus this.
  static constexpr UINT kFirstControlId = 100;
  // Failures and warnings in the log, and the typed directory.
  static constexpr COLORREF kAlertColour = RGB(255, 0, 0);
  // Asks the question before a run once the controller's call has returned.
  static constexpr UINT kAskMessage = WindowCalls::kMessage + 1;

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
  LRESULT handleMessage(UINT message, WPARAM wp, LPARAM lp);

  void createControls();
  // "记录" and "保存日志" (main_window_history.cc).
  void createLogButtons();
  // The page "说明"'s heading and tables of what the commands become.
  void createMappingTables();
  // Every control the window shows, the form's and the tables'.
  std::vector<HWND> allControls() const;
  HWND createControl(const form::Control& control);
  void fillControls();
  void applyFont();
  void layout();
  // The places for the client area as it is, the remembered split applied.
  win32::Layout placesNow() const;
  // The split band's mouse: the cursor over it, a drag that moves the split
  // and remembers it once the button is let go. True when it took the message.
  bool onSplitMouse(UINT message, LPARAM lp);
  // The form's client area at the window's DPI, with the window's frame.
  win32::Size formClient() const;
  void showPage(int page);
  int scale(int formPixels) const;

  void onCommand(UINT id, UINT code, HWND from);
  LRESULT onNotify(NMHDR& header);
  // Files or folders dragged from Explorer: the controller decides what is taken.
  void onDropFiles(HDROP drop);
  void onListText(NMLVDISPINFOW& request) const;
  void onListTip(NMLVGETINFOTIPW& request) const;
  // `text` shortened in its middle to fit `width` pixels of the list.
  std::wstring fitToWidth(const std::wstring& text, int width) const;
  LRESULT onControlColour(HDC dc, HWND from, LRESULT byDefault);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void chooseDirectory();
  // A button, an entry of the list's menu or a shortcut: the controller's
  // question first, if any, then the command on the selected rows.
  void run(WindowCommand command);
  // Opens the changes view of a command's result, if it gave any.
  HWND openChanges(const std::optional<RowChanges>& changes);
  // The window is asked to close: the controller's question first, if any;
  // the window closes now or once the task under way has ended.
  void close();
  void onListDraw(NMLVCUSTOMDRAW& draw, LRESULT& result) const;
  void showListMenu(POINT screen);
  // A command of the list's menu or a shortcut key.
  void runCommand(UINT id);

  // MainControllerObserver
  void onDirectoryChanged() override;
  void onRowsCleared() override;
  void onRowAppended(int index) override;
  void onLogLine(const std::string& line, LogLineKind kind) override;
  void onStatusChanged(const std::string& status) override;
  void onRunningChanged(bool running) override;
  void onProgressChanged() override;
  void onDialectCountsChanged() override;
  void onQuestionBeforeRun(const std::string& question) override;

  MainController& controller_;
  std::shared_ptr<WindowCalls> calls_;
  Win32FolderPicker picker_;
  Win32YesNo ask_ = askYesNo;
  bool showingDirectory_ =
      false;  // the box shows the controller's directory, not the user's typing
  std::function<void()> runEnded_;
  std::function<void()> closed_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HBRUSH pageBrush_ = nullptr;  // behind labels and the check box on a page
  HACCEL keys_ = nullptr;
  // Each row's two paths relative to the folder of its run, as the list
  // shows them before shortening.
  std::vector<std::wstring> rowTexts_[2];
  // The controls, indexed by form::indexOf(ControlId); all null until made.
  HWND controls_[form::kControlCount] = {};
  // The tables' heading, and each dialect's name and table, by Dialect.
  HWND mappingHeading_ = nullptr;
  HWND mappingNames_[std::size(kAllDialects)] = {};
  HWND mappingTables_[std::size(kAllDialects)] = {};
  bool made_ = false;  // the controls have been made
  std::optional<form::Split> split_;
  // While the split is dragged: the distance from the pointer to the log's top.
  std::optional<int> dragOffset_;
  std::string question_;  // the question before a run, until it is asked
  HWND historyButton_ = nullptr;
  HWND saveLogButton_ = nullptr;
  Win32HistoryWindow::Calls historyCalls_;
  std::unique_ptr<Win32HistoryWindow> history_;
};

}  // namespace qx

#endif  // QX_APP_WIN32_MAIN_WINDOW_WIN32_H_
