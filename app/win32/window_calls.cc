#include "app/win32/window_calls.h"

#include <utility>

namespace qx {

PostToWindowThread WindowCalls::poster() {
  return [self = shared_from_this()](std::function<void()> call) { self->post(std::move(call)); };
}

void WindowCalls::post(std::function<void()> call) {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  calls_.push_back(std::move(call));
  wake();
}

void WindowCalls::attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  if (!calls_.empty()) wake();
}

void WindowCalls::detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    detached_ = true;
    window_ = nullptr;
    dropped.swap(calls_);
  }
  // The calls go out of scope here, outside the lock.
}

void WindowCalls::runPending() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
    woken_ = false;
  }
  for (auto& call : calls) call();
}

void WindowCalls::wake() {
  if (woken_ || window_ == nullptr) return;
  // When the message cannot be posted, the next call tries again.
  woken_ = PostMessageW(window_, kMessage, 0, 0) != FALSE;
}

}  // namespace qx
