#include "app/win32/window_calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/core/main_controller.h"
#include "app/win32/window_probe.h"

namespace qx {
namespace {

// Calls posted from another thread arrive in order, however many; none
// arrive once the window has gone.
TEST(WindowCallsTest, DeliversInOrderThroughTheMessageQueue) {
  auto calls = std::make_shared<WindowCalls>();
  WNDCLASSW c{};
  c.lpszClassName = L"QxCallsTest";
  c.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* queue = reinterpret_cast<WindowCalls*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (m == WindowCalls::kMessage && queue) {
      queue->runPending();
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  };
  RegisterClassW(&c);
  HWND target =
      CreateWindowW(L"QxCallsTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  SetWindowLongPtrW(target, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(calls.get()));

  std::vector<int> seen;
  const PostToWindowThread post = calls->poster();
  post([&seen] { seen.push_back(-1); });  // before the window: waits for it
  calls->attach(target);
  // More than a thread's message queue takes (10000 messages).
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) post([&seen, i] { seen.push_back(i); });
  });
  worker.join();
  ASSERT_TRUE(probe::pumpUntil([&] { return seen.size() == 20001; }));
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(seen[static_cast<size_t>(i) + 1], i);

  calls->detach();
  post([&seen] { seen.push_back(-2); });
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(seen.size(), 20001u);
  DestroyWindow(target);
}

}  // namespace
}  // namespace qx
