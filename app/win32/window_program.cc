#include "app/win32/window_program.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/main_controller.h"
#include "app/win32/registry_settings.h"
#include "app/win32/window_calls.h"
#include "platform/encoding_windows.h"
#include "platform/platform.h"

namespace qx {

namespace {

int runWindow(Win32FolderPicker picker, const std::function<void(Win32MainWindow&)>& shown) {
  auto calls = std::make_shared<WindowCalls>();
  RegistrySettings settings;  // outlives the controller, which writes to it
  MainController controller(
      [](const std::string& path) {
        return runProgram({"notepad.exe", path});
      },
      calls->poster());
  // Before the window, which shows the choices remembered.
  controller.setSettings(&settings);
  Win32MainWindow window(controller, calls, std::move(picker));
  window.setClosedHook([] { PostQuitMessage(0); });
  ShowWindow(window.handle(), SW_SHOWNORMAL);
  UpdateWindow(window.handle());
  if (shown) shown(window);

  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
    if (window.translateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == -1 ? 1 : static_cast<int>(message.wParam);
  // The controller goes after the window: it waits for a run still under way.
}

}  // namespace

int runWindowProgram(Win32FolderPicker picker, const std::function<void(Win32MainWindow&)>& shown) {
  // The folder dialog needs COM in a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  int status;
  try {
    status = runWindow(std::move(picker), shown);
  } catch (const std::exception& e) {
    const std::wstring text = utf8ToWide(e.what()).value_or(L"error");
    MessageBoxW(nullptr, text.c_str(), L"qxconvert", MB_OK | MB_ICONERROR);
    status = 1;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}

}  // namespace qx
