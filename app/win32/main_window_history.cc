// The Win32 main window's way to the run history: the buttons "记录" and
// "保存日志" below the log, the dialog "记录" and the saving of the log.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/core/form.h"
#include "app/core/history_page.h"
#include "app/win32/history_window.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_basics.h"

namespace qx {

void Win32MainWindow::createLogButtons() {
  const auto make = [this](std::string_view text) {
    return CreateWindowExW(0, WC_BUTTONW, win32::wide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, window_,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  historyButton_ = make(kHistoryTitle);
  saveLogButton_ = make(kHistorySaveLogButton);
  // Right after the log for Tab, as they stand below it.
  SetWindowPos(historyButton_, control(form::ControlId::kLog), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(saveLogButton_, historyButton_, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Win32HistoryWindow* Win32MainWindow::history() const {
  return history_ && history_->handle() != nullptr ? history_.get() : nullptr;
}

Win32HistoryWindow& Win32MainWindow::showHistory() {
  if (Win32HistoryWindow* shown = history()) {
    SetForegroundWindow(shown->handle());
    return *shown;
  }
  Win32HistoryWindow::Calls calls = historyCalls_;
  calls.confirm = ask_;
  history_.reset();
  history_ = std::make_unique<Win32HistoryWindow>(window_, controller_, std::move(calls), dpi_);
  return *history_;
}

void Win32MainWindow::saveShownLog() {
  saveLog(window_, logFileText(controller_.log()), historyCalls_.askSavePath,
          historyCalls_.warning);
}

}  // namespace qx
