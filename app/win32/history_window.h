// The dialog "记录" on Win32, a thin view over app/core's HistoryPage: the
// runs of the history in a list above, the saved log of the selected one
// below; "恢复这次转换" (after the page's question) goes to the controller's
// worker, "打开记录文件夹" opens the run's folder, "保存日志" writes the log
// shown to a file the user picks. Also the saving of a log to a file, which
// the main window's "保存日志" shares.
#ifndef QX_APP_WIN32_HISTORY_WINDOW_H_
#define QX_APP_WIN32_HISTORY_WINDOW_H_

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/core/history_page.h"
#include "app/core/main_controller.h"

namespace qx {

// Asks a yes-or-no question (UTF-8) in a box owned by `owner`; true for yes.
using Win32Question = std::function<bool(HWND owner, const std::string& question)>;
// Opens a folder (native path) in the file manager; false when it could not.
using Win32FolderOpener = std::function<bool(const std::string& nativePath)>;
// Asks for the file to save a log to: its path as the system names it, or
// nullopt when the user cancelled.
using Win32SavePathAsker = std::function<std::optional<std::wstring>(HWND owner)>;
// Tells the user something that went wrong (UTF-8), in a box owned by `owner`.
using Win32Warning = std::function<void(HWND owner, const std::string& text)>;

// The system's save dialog, offering kSaveLogFileName among text files.
std::optional<std::wstring> askForLogFile(HWND owner);
// Explorer on the folder.
bool openFolderInExplorer(const std::string& nativePath);
// The system's message box with a warning sign, titled as `owner` is.
void warn(HWND owner, const std::string& text);

// 保存日志: asks for a file and writes `text` (UTF-8) to it, whole or not at
// all; a file that cannot be written (or whose name the system's code page
// cannot hold) is said through `warning`. False when nothing was written.
bool saveLog(HWND owner, const std::string& text, const Win32SavePathAsker& ask,
             const Win32Warning& warning);

class Win32HistoryWindow {
 public:
  // The buttons, as WM_COMMAND ids; kClose is IDCANCEL, which Escape sends.
  enum Button : UINT { kRestore = 200, kOpenFolder, kSaveLog, kClose = IDCANCEL };

  struct Calls {
    Win32Question confirm;
    Win32FolderOpener openFolder = openFolderInExplorer;
    Win32SavePathAsker askSavePath = askForLogFile;
    Win32Warning warning = warn;
  };

  // Opens the window over `owner` (it stays above it and goes with it),
  // sized for `dpi`, reads the history and shows it, the newest run selected.
  // Throws std::runtime_error when the window cannot be made.
  Win32HistoryWindow(HWND owner, MainController& controller, Calls calls, UINT dpi);
  // Closes the window if it is still open.
  ~Win32HistoryWindow();
  Win32HistoryWindow(const Win32HistoryWindow&) = delete;
  Win32HistoryWindow& operator=(const Win32HistoryWindow&) = delete;

  // Null once the user closed it.
  HWND handle() const { return window_; }
  HWND list() const { return list_; }
  HWND logBox() const { return log_; }
  HWND button(Button which) const;
  // The selected run's row, or -1.
  int selectedRow() const;
  // Reads the history again and shows it, the selected run kept (else the
  // newest selected).
  void reload();
  // Shows the selected run's log and which buttons can act now.
  void showSelected();

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
  LRESULT handleMessage(UINT message, WPARAM wp, LPARAM lp);
  void createControls();
  void layout();
  void onCommand(UINT id);
  void restoreSelected();
  int scale(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

  MainController& controller_;
  Calls calls_;
  HistoryPage page_;
  UINT dpi_;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  HWND log_ = nullptr;
  HWND buttons_[4] = {};
  HFONT font_ = nullptr;
};

}  // namespace qx

#endif  // QX_APP_WIN32_HISTORY_WINDOW_H_
