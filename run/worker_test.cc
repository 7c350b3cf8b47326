#include "run/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace {

// Jobs run in the order posted, one at a time, on a thread other than the
// poster's; what a finished job wrote is seen by the poster.
TEST(WorkerTest, RunsJobsInOrderOnItsOwnThread) {
  std::vector<int> order;  // written by the jobs only
  std::atomic<int> running{0};
  bool overlapped = false, onPoster = false;
  const std::thread::id poster = std::this_thread::get_id();
  Worker worker;
  uint64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    last = worker.post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (std::this_thread::get_id() == poster) onPoster = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
    EXPECT_EQ(last, static_cast<uint64_t>(i) + 1);
  }
  worker.waitFor(last);
  EXPECT_TRUE(worker.finished(last));
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onPoster);
}

// Without waiting, a job held up is not finished, nor is any after it; a
// worker that goes away first runs every job it was given.
TEST(WorkerTest, UnfinishedJobsAreSaidSoAndAllRunBeforeItEnds) {
  std::atomic<bool> release{false};
  int ran = 0;
  {
    Worker worker;
    EXPECT_FALSE(worker.finished(1));
    const uint64_t held = worker.post([&] {
      while (!release) std::this_thread::yield();
      ++ran;
    });
    const uint64_t after = worker.post([&] { ++ran; });
    EXPECT_FALSE(worker.finished(held));
    EXPECT_FALSE(worker.finished(after));
    release = true;
    worker.waitFor(held);
    EXPECT_TRUE(worker.finished(held));
    worker.post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace qx
