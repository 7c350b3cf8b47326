// A thread of its own that runs jobs one at a time, in the order they were
// posted: work that waits on the disk goes on while the poster does other work.
#ifndef QX_RUN_WORKER_H_
#define QX_RUN_WORKER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qx {

class Worker {
 public:
  Worker() = default;
  ~Worker();  // runs every job posted, then ends the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues a job and gives its number: 1 for the first, then 2, 3 and so on.
  // The thread is started by the first job; when the system cannot start
  // one, each job is run before post returns. A job must not throw.
  uint64_t post(std::function<void()> job);

  // Whether the job numbered n has ended. What the job wrote may be read once
  // this says so.
  bool finished(uint64_t n);
  // Waits until the job numbered n has ended; what it wrote may then be read.
  void waitFor(uint64_t n);

 private:
  void runLoop();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  uint64_t postedCount_ = 0;
  uint64_t endedCount_ = 0;
  bool waiting_ = false;  // a poster waits for ended_
  bool inline_ = false;   // no thread could be started
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qx

#endif  // QX_RUN_WORKER_H_
