#include "run/worker.h"

#include <system_error>
#include <utility>

namespace qx {

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  posted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

uint64_t Worker::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && !inline_) {
    try {
      thread_ = std::thread([this] { runLoop(); });
    } catch (const std::system_error&) {
      inline_ = true;  // the system gives no thread: the poster's own runs the jobs
    }
  }
  if (inline_) {
    const uint64_t number = ++postedCount_;
    lock.unlock();
    job();
    lock.lock();
    ++endedCount_;
    return number;
  }
  jobs_.push_back(std::move(job));
  const uint64_t number = ++postedCount_;
  lock.unlock();
  posted_.notify_one();
  return number;
}

bool Worker::finished(uint64_t n) {
  std::lock_guard lock(mutex_);
  return endedCount_ >= n;
}

void Worker::waitFor(uint64_t n) {
  std::unique_lock lock(mutex_);
  if (endedCount_ >= n) return;
  waiting_ = true;
  ended_.wait(lock, [this, n] { return endedCount_ >= n; });
  waiting_ = false;
}

void Worker::runLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopped, and nothing is left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what it held goes before it is counted as ended
    lock.lock();
    ++endedCount_;
    // Waking a thread costs a call to the system: only one that waits is woken.
    if (waiting_) ended_.notify_all();
  }
}

}  // namespace qx
