// Test helpers for the windows and their controller: a converter that does not
// depend on any dialect's rules, a gate that holds a run in the middle, and a
// queue that stands in for a window's thread.
#ifndef QX_APP_APP_TEST_SUPPORT_H_
#define QX_APP_APP_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "app/main_controller.h"
#include "convert/rules.h"
#include "platform/encoding.h"

namespace qx {

inline bool operator==(const RunRow& a, const RunRow& b) {
  return a.file == b.file && a.backup == b.backup;
}

}  // namespace qx

namespace qx::test {

// Whether a window test's startRun() waits until the run has ended, or returns
// as soon as it has clicked "替换".
enum class Wait { kUntilEnded, kNo };

// Holds every file of a run at the start of its conversion while closed.
class Gate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True once a run has reached the gate.
  bool reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  bool reached_ = false;
};

// Stands in for a window's thread: calls posted from any thread wait in order
// until the test's thread runs them.
class CallQueue {
 public:
  // The hook a controller posts through; this queue must outlive it.
  PostToWindowThread poster() {
    return [this](std::function<void()> call) {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
      posted_.notify_all();
    };
  }
  // Runs posted calls, in order, until `done` holds; false when it still does
  // not after a minute (a run that hangs).
  bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::unique_lock lock(mutex_);
      // Looks at `done` again now and then: it may turn true without a call.
      if (!posted_.wait_for(lock, std::chrono::milliseconds(10),
                            [this] { return !calls_.empty(); })) {
        continue;
      }
      std::function<void()> call = std::move(calls_.front());
      calls_.pop_front();
      lock.unlock();
      call();
    }
    return true;
  }
  // Runs every call posted so far; the number run.
  int runPending() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
    return static_cast<int>(calls.size());
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

// Renames "DelMonHp " to "QXDelMonHp " (an ESP keyword, so files qualify) and
// logs "提示 <file name>" in GBK for each line "MSG" of a file.
class FakeConverter : public Converter {
 public:
  FakeConverter(MessageSink sink, Gate* gate) : Converter(std::move(sink)), gate_(gate) {}
  const RuleTable& rules() const override {
    static const RuleTable kRules({renameStep("rename", "DelMonHp ", "QXDelMonHp ", kQxGuard),
                                   {"message", {}, [](Converter& c) {
                                      const Text& path = c.filePath();
                                      const Text name = path.substr(path.rfind('\\') + 1);
                                      for (const Text& line : c.lines()) {
                                        if (line == "MSG") c.emit(gbk("提示 ") + name + "\r\n");
                                      }
                                      return false;
                                    }}});
    return kRules;
  }

 protected:
  Text prepare(Text source) const override {
    if (gate_) gate_->pass();
    return source;
  }

 private:
  Gate* gate_;
};

inline ConverterFactory fakeConverters(Gate* gate = nullptr) {
  return [gate](Dialect, MessageSink sink) {
    return std::make_unique<FakeConverter>(std::move(sink), gate);
  };
}

}  // namespace qx::test

#endif  // QX_APP_APP_TEST_SUPPORT_H_
