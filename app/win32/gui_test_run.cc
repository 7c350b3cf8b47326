// gui_test_run.exe: the window of qxconvert-gui.exe, driven through one run
// for the smoke test; built with the tests, never shipped.
//
//   gui_test_run.exe DIR --dialect ID --result FILE
//
// The window takes DIR as if picked in the folder dialog, picks the dialect
// whose command-line name is ID and clicks "替换", all through its own
// controls' messages, and converts DIR
// in place (backups on: use a copy of a tree). When the run has ended it
// writes what it shows to FILE (UTF-8, see probe::describe) and stays open
// until it is closed; the exit status is then the program's own. Once a file
// FILE.grow appears, it grows the window to 1000 × 740 (in the corner of a
// 1024 × 768 screen) and writes what it shows again, to FILE.grown. Once a
// file FILE.changes appears, it opens the changes of the first row and writes
// the lines they show (UTF-8, "(red) ", "(green) " or "(bold) " before a line
// so shown) to FILE.changed. Once a file FILE.notes appears, it closes the
// changes, takes the window back to its first size, shows the page "说明" and
// writes FILE.noted; once FILE.maximise appears, it maximises the window and
// writes FILE.maximised (both empty: they say the window is ready for its
// picture).
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/core/form.h"
#include "app/win32/changes_window.h"
#include "app/win32/main_window_win32.h"
#include "app/win32/window_probe.h"
#include "app/win32/window_program.h"
#include "convert/dialect.h"
#include "platform/platform.h"

namespace {

using qx::form::ControlId;

struct TestRun {
  std::string directory;  // native
  qx::Dialect dialect;
  std::string result;  // native
};

// The run asked for on the command line; nullopt for arguments it does not
// understand.
std::optional<TestRun> parseArguments(const std::vector<std::string>& args) {
  if (args.size() != 6 || args[2] != "--dialect" || args[4] != "--result") return std::nullopt;
  const std::optional<std::string> directory = qx::pathFromArgument(args[1]);
  const std::optional<qx::Dialect> dialect = qx::dialectFromId(args[3]);
  const std::optional<std::string> result = qx::pathFromArgument(args[5]);
  if (!directory || !dialect || !result) return std::nullopt;
  return TestRun{*directory, *dialect, *result};
}

// The window and the result file of the run, for the timer below.
qx::Win32MainWindow* shownWindow = nullptr;
std::string resultPath;

// The lines of the changes window, each marked by how it shows.
std::string describeChanges(HWND changes) {
  std::string out;
  for (const qx::probe::LineLook& look : qx::probe::lineLooks(qx::changesText(changes))) {
    if (look.colour == RGB(0xb0, 0, 0)) out += "(red) ";
    if (look.colour == RGB(0, 0x70, 0)) out += "(green) ";
    if (look.bold) out += "(bold) ";
    out += look.text + "\n";
  }
  return out;
}

// The changes window once it is open.
HWND shownChanges = nullptr;

// Grows the window and writes what it shows.
bool grow() {
  HWND window = shownWindow->handle();
  SetWindowPos(window, nullptr, 12, 12, 1000, 740, SWP_NOZORDER);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return qx::writeFile(resultPath + ".grown", qx::probe::describe(*shownWindow));
}

// Opens the changes of the first row and writes the lines they show; with no
// row to open, writes nothing (the test fails on that) and goes on.
bool openChanges() {
  shownChanges = shownWindow->showChanges(0);
  if (shownChanges == nullptr) return true;
  SetWindowPos(shownChanges, nullptr, 140, 90, 760, 520, SWP_NOZORDER);
  RedrawWindow(shownChanges, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return qx::writeFile(resultPath + ".changed", describeChanges(shownChanges));
}

// The page "说明" at the window's first size.
bool showNotes() {
  if (shownChanges != nullptr) DestroyWindow(shownChanges);
  HWND window = shownWindow->handle();
  const int dpi = static_cast<int>(shownWindow->dpi());
  SetWindowPos(window, nullptr, 12, 12, MulDiv(qx::form::kWindow.width, dpi, 96),
               MulDiv(qx::form::kWindow.height, dpi, 96), SWP_NOZORDER);
  SendMessageW(window, WM_COMMAND, qx::Win32MainWindow::kNextPageKey, 0);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return qx::writeFile(resultPath + ".noted", "");
}

// The same page, the window maximised.
bool maximise() {
  HWND window = shownWindow->handle();
  ShowWindow(window, SW_MAXIMIZE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return qx::writeFile(resultPath + ".maximised", "");
}

// What the smoke test asks for, in its order: the file FILE.ask that asks,
// and what is then done.
struct Step {
  const char* ask;
  bool (*act)();
};
constexpr Step kSteps[] = {
    {".grow", &grow}, {".changes", &openChanges}, {".notes", &showNotes}, {".maximise", &maximise}};

// Looks now and then for the next step's file, and takes the step once it is
// there; a step that fails ends the program.
void CALLBACK stepWhenAsked(HWND, UINT, UINT_PTR timer, DWORD) {
  static std::size_t next = 0;
  if (shownWindow == nullptr || next >= std::size(kSteps)) return;
  if (!qx::fileExists(resultPath + kSteps[next].ask)) return;
  if (!kSteps[next++].act()) PostQuitMessage(3);
  if (next == std::size(kSteps)) KillTimer(nullptr, timer);
}

// Clicks through one run and writes what the window shows once it has ended.
void clickThrough(qx::Win32MainWindow& window, const TestRun& run) {
  shownWindow = &window;
  resultPath = run.result;
  SetTimer(nullptr, 0, 200, &stepWhenAsked);
  window.setRunEndedHook([&window, result = run.result] {
    // On the screen before the result says the run is over.
    RedrawWindow(window.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::string shown = qx::probe::describe(window);
    // The tests see a failure as the program ending without the file.
    if (!qx::writeFile(result, shown)) PostQuitMessage(3);
  });
  qx::probe::click(window.control(ControlId::kBrowseButton));
  qx::probe::pick(window.control(ControlId::kDialectBox), static_cast<int>(run.dialect));
  qx::probe::click(window.control(ControlId::kStartButton));
}

}  // namespace

int main(int argc, char** argv) {
  qx::tuneAllocatorForRuns();
  const std::optional<TestRun> run = parseArguments(qx::commandLineArguments(argc, argv));
  if (!run) {
    std::fputs("usage: gui_test_run DIR --dialect ID --result FILE\n", stderr);
    return 2;
  }
  return qx::runWindowProgram(
      [directory = run->directory](HWND, const std::string&) { return directory; },
      [&run](qx::Win32MainWindow& window) { clickThrough(window, *run); });
}
