/*
 * Tests MainController against real temporary directories, using fake converters and a call queue
 * that stands in for the window thread. The fixture hands the controller the queue's poster, and
 * its run helper starts a run and works the posted calls until the controller stops running. The
 * Observer and Recorder turn every callback into a string, so whole sequences can be compared. The
 * restore tests start from three converted files that all have backups.
 */
#include "app/main_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/platform.h"
#include "run/restore.h"
#include "testing/test_support.h"
#include "text/encoding.h"

namespace qx {
namespace {

using test::Gate;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a listener heard, one entry per call, rows and log lines interleaved.
class Recorder : public RunListener {
 public:
  void onRow(const RunRow& row) override {
    // Uses the same format as Observer::onRowAppended, so a direct run's events can be compared
    // with what the view heard.
    events.push_back("row " + row.file + " | " + row.backup);
  }
  void onLog(const LogLine& line) override { events.push_back("log " + line.text); }
  std::vector<std::string> events;
};

// What the controller told its view, in order.
class Observer : public MainControllerObserver {
 public:
  explicit Observer(const MainController& c) : c_(c) {}
  void onDirectoryChanged() override { events.push_back("directory " + c_.directory()); }
  void onRowsCleared() override { events.push_back("rows cleared"); }
  void onRowAppended(int index) override {
    // at() throws on a bad index, so an observer told of a row that is not there fails the test.
    const RunRow& row = c_.rows().at(static_cast<size_t>(index));
    events.push_back("row " + row.file + " | " + row.backup);
  }
  void onLogAppended(const std::string& line) override { events.push_back("log " + line); }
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
  // The observer is set last, so the directory chosen here produces no event and each test's
  // events start clean.
  ControllerTest()
      : controller(
            [this](const std::string& path) {
              opened.push_back(path);
              return true;
            },
            calls.poster()),
        observer(controller) {
    // The gate is handed to the fake converters, so a test can hold a run partway through.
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
    // An ASSERT failure here only returns from run(); the calling test keeps going.
    ASSERT_TRUE(calls.runUntil([this] { return !controller.running(); }));
  }

  TempDir dir;
  Gate gate;
  test::CallQueue calls;  // before the controller, which posts to it
  std::vector<std::string> opened;
  MainController controller;
  Observer observer;
};

TEST_F(ControllerTest, RunListsRowsLogsAndStatus) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "MSG\r\nDelMonHp 2\r\n");
  file("Envir/sub/商人.txt", "DelMonHp 3\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  file("Other/c.txt", "DelMonHp 4\r\n");
  run();

  // Only files under Envir are walked, so Other/c.txt gets no row. plain.txt is visited but not
  // converted, which gives 4 files visited and 3 converted.
  EXPECT_THAT(controller.rows(),
              ElementsAre(RunRow{dir / "Envir/a.txt", dir / "Envir/a.txt.bak1"},
                          RunRow{dir / "Envir/b.txt", dir / "Envir/b.txt.bak1"},
                          RunRow{dir / "Envir/sub/商人.txt", dir / "Envir/sub/商人.txt.bak1"}));
  // Of the files, only b.txt contains MSG, and it is the only source of a log line.
  EXPECT_THAT(controller.log(), ElementsAre("提示 b.txt"));
  EXPECT_EQ(controller.status(), kStatusDone);
  EXPECT_EQ(controller.progress().filesVisited, 4u);
  EXPECT_EQ(controller.progress().filesConverted, 3u);
  // The view heard it all, the status cleared first and set last.
  EXPECT_EQ(observer.events.front(), "status ");
  EXPECT_EQ(observer.events[1], "rows cleared");
  EXPECT_EQ(observer.events[2], "running");
  std::vector<std::string> rowEvents;
  for (const RunRow& row : controller.rows())
    rowEvents.push_back("row " + row.file + " | " + row.backup);
  EXPECT_EQ(observer.only("row "), rowEvents);
  // finishRun sets the status before it reports the run stopped.
  EXPECT_EQ(observer.events[observer.events.size() - 2], std::string("status ") + kStatusDone);
  EXPECT_EQ(observer.events.back(), "stopped");
  EXPECT_GE(observer.progressCalls, 5);  // one per file and per folder at least
  // The converted text is prefixed with QX and gains a space before the line end.
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/sub/商人.txt")), "QXDelMonHp 3 \r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/sub/商人.txt.bak1")), "DelMonHp 3\r\n");

  // Without backups the second column stays empty; rows of the last run go.
  file("Envir/d.txt", "DelMonHp 5\r\n");
  controller.setBackup(false);
  // The rows from the first run are cleared, and only d.txt yields a row in this run.
  run();
  EXPECT_THAT(controller.rows(), ElementsAre(RunRow{dir / "Envir/d.txt", ""}));
  EXPECT_FALSE(fileExists(dir / "Envir/d.txt.bak1"));
}

// Rows and log lines cross from the worker in the order the run made them: the
// same calls, in the same order, as a run on this thread.
TEST_F(ControllerTest, RowsAndLogArriveInTheRunsOrder) {
  // A second tree with the same content, run directly on this thread, gives the expected sequence
  // of calls.
  TempDir same;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "Envir/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    // The first two patterns contain DelMonHp and are converted: 50 + 50 = 100 rows. Every file
    // has MSG, so there are 150 log lines, which makes 250 events.
    const std::string text = i % 3 == 0   ? "MSG\r\nDelMonHp 1\r\n"
                             : i % 3 == 1 ? "DelMonHp 1\r\nMSG\r\n"
                                          : "MSG\r\n;DelMonHp\r\n";
    file(name, text);
    writeBytes(same / name, gbk(text));
  }
  RunOptions options;
  options.directory = same.path();
  options.dialect = Dialect::kEsp;
  options.backup = true;
  // This reference run has no gate, unlike the fixture's.
  options.converterFactory = test::fakeConverters();
  Recorder expected;
  runConversion(options, &expected);

  run();

  // The two trees differ only in where they lie.
  for (std::string& event : expected.events) {
    // Replaces every occurrence of the reference tree's path, since a row holds both its file and
    // its backup path.
    for (size_t at; (at = event.find(same.path())) != std::string::npos;) {
      event.replace(at, same.path().size(), dir.path());
    }
  }
  std::vector<std::string> heard;
  for (const std::string& e : observer.events) {
    if (e.starts_with("row ") || e.starts_with("log ")) heard.push_back(e);
  }
  ASSERT_EQ(expected.events.size(), 250u);  // 100 rows and 150 messages
  EXPECT_EQ(heard, expected.events);
}

TEST_F(ControllerTest, RunWithoutDialectOrDirectory) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  ASSERT_EQ(controller.rows().size(), 1u);

  // No dialect: rows and status are cleared first, nothing is walked.
  controller.setDialect(std::nullopt);
  file("Envir/b.txt", "DelMonHp 1\r\n");
  run();
  EXPECT_THAT(controller.rows(), IsEmpty());
  EXPECT_EQ(controller.status(), "");
  EXPECT_EQ(controller.log().back(), "请选择脚本类型");
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "DelMonHp 1\r\n");

  // No directory chosen yet.
  MainController fresh({}, calls.poster());
  fresh.setDialect(Dialect::kGt);
  ASSERT_TRUE(fresh.startRun());
  ASSERT_TRUE(calls.runUntil([&] { return !fresh.running(); }));
  EXPECT_THAT(fresh.log(), ElementsAre("没有找到 Envir 文件夹"));
}

TEST_F(ControllerTest, HoldsTheRunsChoicesWhileItGoesOn) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "DelMonHp 1\r\n");
  // With the gate closed, the run waits inside the fake converter until gate.open(). reached()
  // reports that it has got there.
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_TRUE(controller.running());
  EXPECT_FALSE(controller.startRun());  // one run at a time
  controller.setBackup(false);          // read at the start: the run keeps backups
  gate.open();
  ASSERT_TRUE(calls.runUntil([this] { return !controller.running(); }));
  ASSERT_EQ(controller.rows().size(), 2u);
  // A backup path on the second row shows the run kept the choice it started with.
  EXPECT_EQ(controller.rows()[1].backup, dir / "Envir/b.txt.bak1");
}

TEST_F(ControllerTest, GoingAwayWaitsForTheRun) {
  for (int i = 0; i < 50; ++i) file("Envir/f" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  Observer late(controller);
  {
    MainController doomed({}, calls.poster());
    doomed.setConverterFactory(test::fakeConverters());
    doomed.setDialect(Dialect::kEsp);
    doomed.chooseDirectory(dir.path());
    doomed.setObserver(&late);
    // Leaving this scope destroys doomed while its run is going on. The destructor waits, so all
    // 50 files are written, and nothing posted has been worked yet.
    ASSERT_TRUE(doomed.startRun());
  }
  for (int i = 0; i < 50; ++i) {
    const std::string name = "Envir/f" + std::to_string(i) + ".txt";
    EXPECT_EQ(readBytes(dir / name), "QXDelMonHp 1 \r\n") << name;
    EXPECT_EQ(readBytes(dir / (name + ".bak1")), "DelMonHp 1\r\n") << name;
  }
  // What the run posted reaches a controller that is gone, and does nothing.
  const std::vector<std::string> before = late.events;
  // At least one call per converted file is still queued. Each one finds the controller expired,
  // so late hears nothing.
  EXPECT_GT(calls.runPending(), 50);
  EXPECT_EQ(late.events, before);
}

TEST_F(ControllerTest, ChooseDirectoryKeepsTheOldOneWhenCancelled) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  observer.events.clear();
  // Cancelling only clears the status; the directory stays as it was.
  controller.chooseDirectory(std::nullopt);
  EXPECT_EQ(controller.directory(), dir.path());
  EXPECT_EQ(controller.status(), "");
  EXPECT_THAT(observer.events, ElementsAre("status "));

  // The path need not exist. Events keep accumulating: the cancel's status, this call's status,
  // then the directory change.
  controller.chooseDirectory("/srv/服务端 1");
  EXPECT_EQ(controller.directory(), "/srv/服务端 1");
  EXPECT_THAT(observer.events, ElementsAre("status ", "status ", "directory /srv/服务端 1"));
}

TEST_F(ControllerTest, OpenTheSelectedRowsFile) {
  // The name holds spaces and shell characters, and it reaches the opener unchanged.
  file("Envir/a b;$(touch x).txt", "DelMonHp 1\r\n");
  run();
  // With one row, both -1 and 1 are out of range. openFile returns before touching the status, so
  // it stays kStatusDone.
  for (int none : {-1, 1}) {
    controller.openFile(none);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(controller.status(), kStatusDone);  // nothing happened at all
  }
  controller.openFile(0);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/a b;$(touch x).txt"));
  EXPECT_EQ(controller.status(), "");

  // An editor that cannot be started is not reported.
  MainController failing([](const std::string&) { return false; }, calls.poster());
  failing.openFile(0);
  EXPECT_THAT(failing.log(), IsEmpty());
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
  }
  std::string content(const std::string& relative) { return readBytes(dir / relative); }
  std::string failed(const std::string& relative) {
    // A failed restore is logged as the display path followed by the failure text.
    return displayPath(dir / relative) + " 恢复失败";
  }

  std::vector<RunRow> rows;
};

TEST_F(RestoreCommandTest, RestoreSelectedCopiesItsBackupAndKeepsRows) {
  // With 3 rows, -1 and 3 are out of range.
  controller.restoreSelected(-1);
  controller.restoreSelected(3);
  EXPECT_THAT(controller.log(), IsEmpty());
  EXPECT_EQ(controller.status(), kStatusDone);  // no row: nothing at all

  controller.restoreSelected(1);
  EXPECT_THAT(controller.log(), ElementsAre("恢复完成"));
  EXPECT_EQ(controller.status(), "");
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  // Restoring leaves the backup in place, which is why a second restore below works again.
  EXPECT_EQ(content("Envir/b.txt.bak1"), "DelMonHp b\r\n");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp a \r\n");
  EXPECT_EQ(content("Envir/c.txt"), "QXDelMonHp c \r\n");
  EXPECT_EQ(controller.rows(), rows);

  // Once more: the same backup is copied again.
  writeBytes(dir / "Envir/b.txt", "edited");
  controller.restoreSelected(1);
  EXPECT_THAT(controller.log(), ElementsAre("恢复完成", "恢复完成"));
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");

  // A backup that is gone: nothing is said.
  ASSERT_TRUE(removeFile(dir / "Envir/a.txt.bak1"));
  controller.restoreSelected(0);
  // A missing backup adds no line and leaves the file as converted.
  EXPECT_EQ(controller.log().size(), 2u);
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp a \r\n");
}

TEST_F(RestoreCommandTest, RestoreAllCopiesEveryBackupInRowOrder) {
  // Two rows fail: a's file is write-protected, c's backup is gone.
  test::makeReadOnly(dir / "Envir/a.txt");
  ASSERT_TRUE(removeFile(dir / "Envir/c.txt.bak1"));
  controller.restoreAll();
  // Failures are logged in row order: a and then c, while b is restored, followed by the closing
  // line.
  EXPECT_THAT(controller.log(),
              ElementsAre(failed("Envir/a.txt"), failed("Envir/c.txt"), "全部恢复完成"));
  EXPECT_EQ(controller.status(), "");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp a \r\n");
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  EXPECT_EQ(content("Envir/c.txt"), "QXDelMonHp c \r\n");
  EXPECT_EQ(controller.rows(), rows);
}

TEST_F(ControllerTest, RestoreRowWithoutBackup) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  controller.setBackup(false);
  run();
  ASSERT_THAT(controller.rows(), ElementsAre(RunRow{dir / "Envir/a.txt", ""}));
  // A row without a backup gets no line from restoreSelected, but the status is still cleared.
  // restoreAll then reports it as a failure.
  controller.restoreSelected(0);
  EXPECT_THAT(controller.log(), IsEmpty());
  EXPECT_EQ(controller.status(), "");
  controller.restoreAll();
  EXPECT_THAT(controller.log(),
              ElementsAre(displayPath(dir / "Envir/a.txt") + " 恢复失败", "全部恢复完成"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
}

TEST(ControllerRestoreTest, RestoreAllOnNoRowsOnlySaysDone) {
  test::CallQueue calls;
  MainController controller({}, calls.poster());
  // With no rows, only the closing line is logged.
  controller.restoreAll();
  EXPECT_THAT(controller.log(), ElementsAre("全部恢复完成"));
}

}  // namespace
}  // namespace qx
