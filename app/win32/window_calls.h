// Calls handed from any thread to a window's thread, through the window's own
// message queue: the Win32 side of MainController's post-to-window hook.
#ifndef QX_APP_WIN32_WINDOW_CALLS_H_
#define QX_APP_WIN32_WINDOW_CALLS_H_

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/core/main_controller.h"

namespace qx {

// Calls wait in order in this queue; one message (kMessage) at a time tells
// the window that some are waiting, so a long run never fills the thread's
// message queue. Calls posted before attach() wait for it; calls posted after
// detach() are dropped.
class WindowCalls : public std::enable_shared_from_this<WindowCalls> {
 public:
  static constexpr UINT kMessage = WM_APP + 1;

  // Make one with std::make_shared: the hook shares it.
  WindowCalls() = default;
  WindowCalls(const WindowCalls&) = delete;
  WindowCalls& operator=(const WindowCalls&) = delete;

  // The hook for MainController; it keeps this object alive.
  PostToWindowThread poster();
  void post(std::function<void()> call);

  // Delivers to `window`, whose procedure calls runPending() on kMessage.
  void attach(HWND window);
  // The window is going: waiting calls and later ones are dropped.
  void detach();
  // Runs the calls waiting now, in order; those posted meanwhile come with
  // the next message. Only on the window's thread.
  void runPending();

 private:
  void wake();  // with mutex_ held

  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
  HWND window_ = nullptr;
  bool detached_ = false;
  bool woken_ = false;  // a kMessage is on its way
};

}  // namespace qx

#endif  // QX_APP_WIN32_WINDOW_CALLS_H_
