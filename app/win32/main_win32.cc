// qxconvert-gui.exe: the desktop window on Windows, one file with nothing to
// install. It takes no arguments.
#include "app/win32/folder_dialog.h"
#include "app/win32/window_program.h"
#include "platform/platform.h"

int main() {
  qx::tuneAllocatorForRuns();
  return qx::runWindowProgram(qx::askForFolder);
}
