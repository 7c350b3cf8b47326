// The controller as its tests drive it: over a fake converter and a queue
// that stands in for the window's thread, with an observer that records what
// the view would be told.
#ifndef QX_APP_CORE_CONTROLLER_TEST_FIXTURE_H_
#define QX_APP_CORE_CONTROLLER_TEST_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "app/core/app_test_support.h"
#include "app/core/main_controller.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"

namespace qx::test {

// What the controller told its view, in order.
class Observer : public MainControllerObserver {
 public:
  explicit Observer(const MainController& c) : c_(c) {}
  void onDirectoryChanged() override { events.push_back("directory " + c_.directory()); }
  void onRowsCleared() override { events.push_back("rows cleared"); }
  void onRowAppended(int index) override {
    const RunRow& row = c_.rows().at(static_cast<size_t>(index));
    events.push_back("row " + row.file + " | " + row.backup);
  }
  void onLogLine(const std::string& line, LogLineKind) override { events.push_back("log " + line); }
  void onStatusChanged(const std::string& status) override { events.push_back("status " + status); }
  void onRunningChanged(bool running) override {
    events.push_back(running ? "running" : "stopped");
  }
  void onProgressChanged() override { ++progressCalls; }

  // The events that start with `kind`.
  std::vector<std::string> only(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.starts_with(kind)) out.push_back(e);
    }
    return out;
  }

  std::vector<std::string> events;
  int progressCalls = 0;

 private:
  const MainController& c_;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest()
      : controller(
            [this](const std::string& path) {
              opened.push_back(path);
              return true;
            },
            calls.poster()),
        observer(controller) {
    // The runs are kept in a history of the test's own, never the user's.
    controller.setHistoryFolder(history.path());
    controller.setConverterFactory(test::fakeConverters(&gate));
    controller.setDialect(Dialect::kEsp);
    controller.chooseDirectory(dir.path());
    controller.setObserver(&observer);
  }

  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  // Starts a run and lets the window's thread work until it has ended.
  void run() {
    ASSERT_TRUE(controller.startRun());
    waitIdle();
  }
  void waitIdle() {
    ASSERT_TRUE(calls.runUntil([this] { return !controller.running(); }));
  }
  // Restores the rows on the worker and lets it end.
  void restore(const std::vector<int>& rows) {
    ASSERT_TRUE(controller.startRestoreSelected(rows));
    waitIdle();
  }
  void restoreAll() {
    ASSERT_TRUE(controller.startRestoreAll());
    waitIdle();
  }
  // The log lines since the last call of markLog.
  std::vector<std::string> newLog() const {
    return {controller.log().begin() + static_cast<std::ptrdiff_t>(mark), controller.log().end()};
  }
  void markLog() { mark = controller.log().size(); }

  TempDir dir;
  TempDir history;
  Gate gate;
  test::CallQueue calls;  // before the controller, which posts to it
  std::vector<std::string> opened;
  MainController controller;
  Observer observer;
  size_t mark = 0;
};

// The line that opens a run's part of the log: "—— <local time>  <folder> ——",
// with "预览" between them for a preview.
inline ::testing::Matcher<const std::string&> separatorOf(const std::string& dir,
                                                          bool preview = false) {
  return ::testing::Truly([=](const std::string& line) {
    const std::string head = "—— ";
    const std::string tail = (preview ? "  预览  " : "  ") + displayPath(dir) + " ——";
    if (!line.starts_with(head) || !line.ends_with(tail)) return false;
    const std::string when = line.substr(head.size(), line.size() - head.size() - tail.size());
    // 2026-12-13 07:15:02
    if (when.size() != 19) return false;
    for (size_t i = 0; i < when.size(); ++i) {
      const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
      if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(when[i]))
                          : when[i] != expected) {
        return false;
      }
    }
    return true;
  });
}

class RestoreCommandTest : public ControllerTest {
 protected:
  // Three converted files, each with its backup.
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) {
      file(std::string("Envir/") + name + ".txt", std::string("DelMonHp ") + name + "\r\n");
    }
    run();
    ASSERT_EQ(controller.rows().size(), 3u);
    rows = controller.rows();
    markLog();
  }
  std::string content(const std::string& relative) { return readBytes(dir / relative); }
  std::string failed(const std::string& relative) {
    return displayPath(dir / relative) + " 恢复失败";
  }

  std::vector<RunRow> rows;
};

}  // namespace qx::test

#endif  // QX_APP_CORE_CONTROLLER_TEST_FIXTURE_H_
