// qxconvert-gui.exe: the desktop window on Windows, one file with nothing to
// install.
//
//   qxconvert-gui.exe
//   qxconvert-gui.exe --test-run DIR --dialect esp|jixian|gt --result FILE
//
// The second form is for the tests. The window takes DIR as if picked in the
// folder dialog, picks the dialect and clicks "替换", all through its own
// controls' messages, and converts DIR in place (backups on: use a copy of a
// tree). When the run has ended it writes what it shows to FILE (UTF-8, see
// probe::describe) and stays open until it is closed.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/main_controller.h"
#include "app/win32/folder_dialog.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_calls.h"
#include "app/win32/window_probe.h"
#include "convert/dialect.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"

namespace {

struct TestRun {
  std::string directory;  // native
  qx::Dialect dialect;
  std::string result;  // native
};

// The test run asked for on the command line; nullopt for none. Exits with
// status 2 for arguments it does not understand.
std::optional<TestRun> parseArguments(const std::vector<std::string>& args) {
  if (args.size() <= 1) return std::nullopt;
  std::optional<std::string> directory, result;
  std::optional<qx::Dialect> dialect;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--test-run") directory = qx::pathFromArgument(args[i + 1]);
    if (args[i] == "--dialect") dialect = qx::dialectFromId(args[i + 1]);
    if (args[i] == "--result") result = qx::pathFromArgument(args[i + 1]);
  }
  if (args.size() != 7 || !directory || !dialect || !result) {
    std::fputs("usage: qxconvert-gui [--test-run DIR --dialect esp|jixian|gt --result FILE]\n",
               stderr);
    std::exit(2);
  }
  return TestRun{*directory, *dialect, *result};
}

// Clicks through one run and writes what the window shows once it has ended.
void startTestRun(qx::Win32MainWindow& window, const TestRun& run) {
  window.setRunEndedHook([&window, result = run.result] {
    // On the screen before the result says the run is over.
    RedrawWindow(window.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::string shown = qx::probe::describe(window);
    // The tests see a failure as the program ending without the file.
    if (!qx::writeFile(result, shown)) PostQuitMessage(3);
  });
  qx::probe::click(window.control("按钮1"));
  qx::probe::pick(window.control("组合框1"), static_cast<int>(run.dialect));
  qx::probe::click(window.control("按钮2"));
}

int runWindow(const std::optional<TestRun>& testRun) {
  auto calls = std::make_shared<qx::WindowCalls>();
  qx::MainController controller(
      [](const std::string& path) {
        return qx::runProgram({"notepad.exe", path});
      },
      calls->poster());
  qx::Win32FolderPicker picker = qx::askForFolder;
  if (testRun) {
    picker = [directory = testRun->directory](HWND, const std::string&) { return directory; };
  }
  qx::Win32MainWindow window(controller, calls, picker);
  window.setClosedHook([] { PostQuitMessage(0); });
  ShowWindow(window.handle(), SW_SHOWNORMAL);
  UpdateWindow(window.handle());
  if (testRun) startTestRun(window, *testRun);

  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
    // Tab and the arrow keys move between the controls, as in a dialog.
    if (IsWindow(window.handle()) && IsDialogMessageW(window.handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == -1 ? 1 : static_cast<int>(message.wParam);
  // The controller goes after the window: it waits for a run still under way.
}

}  // namespace

int main(int argc, char** argv) {
  qx::tuneAllocatorForRuns();
  const std::optional<TestRun> testRun = parseArguments(qx::commandLineArguments(argc, argv));
  // The folder dialog needs COM in a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  int status;
  try {
    status = runWindow(testRun);
  } catch (const std::exception& e) {
    const std::wstring text = qx::utf8ToWide(e.what()).value_or(L"error");
    MessageBoxW(nullptr, text.c_str(), L"qxconvert", MB_OK | MB_ICONERROR);
    status = 1;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
