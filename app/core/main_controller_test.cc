#include "app/core/main_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "app/core/app_test_support.h"
#include "app/core/controller_test_fixture.h"
#include "app/core/form.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "run/restore.h"
#include "testing/test_support.h"
#include "text/unified_diff.h"

namespace qx {
namespace {

using test::ControllerTest;
using test::Gate;
using test::Observer;
using test::readBytes;
using test::RestoreCommandTest;
using test::separatorOf;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a listener heard, one entry per call, rows and log lines interleaved.
class Recorder : public RunListener {
 public:
  void onRow(const RunRow& row, std::string_view, std::string_view) override {
    events.push_back("row " + row.file + " | " + row.backup);
  }
  void onLog(const LogLine& line) override { events.push_back("log " + line.text); }
  std::vector<std::string> events;
};

TEST_F(ControllerTest, RunListsRowsLogsAndStatus) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "MSG\r\nDelMonHp 2\r\n");
  file("Envir/sub/商人.txt", "DelMonHp 3\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  file("Other/c.txt", "DelMonHp 4\r\n");
  run();

  EXPECT_THAT(controller.rows(),
              ElementsAre(RunRow{dir / "Envir/a.txt", dir / "Envir/a.txt.bak1"},
                          RunRow{dir / "Envir/b.txt", dir / "Envir/b.txt.bak1"},
                          RunRow{dir / "Envir/sub/商人.txt", dir / "Envir/sub/商人.txt.bak1"}));
  EXPECT_THAT(controller.log(), ElementsAre(separatorOf(dir.path()), "提示 b.txt"));
  EXPECT_THAT(controller.logKinds(), ElementsAre(LogLineKind::kRunStart, LogLineKind::kWarning));
  EXPECT_EQ(controller.status(), kStatusDone);
  EXPECT_EQ(controller.progress().filesVisited, 4u);
  EXPECT_EQ(controller.progress().filesConverted, 3u);
  // The view heard it all, the status cleared first and set last: the look
  // over the tree first, then the run, as one task for the view.
  EXPECT_THAT(std::vector(observer.events.begin(), observer.events.begin() + 6),
              ElementsAre("status ", "running", "status ", "rows cleared",
                          ::testing::StartsWith("log —— "), "running"));
  EXPECT_THAT(observer.only("stopped"), ElementsAre("stopped"));
  std::vector<std::string> rowEvents;
  for (const RunRow& row : controller.rows())
    rowEvents.push_back("row " + row.file + " | " + row.backup);
  EXPECT_EQ(observer.only("row "), rowEvents);
  EXPECT_EQ(observer.events[observer.events.size() - 2], std::string("status ") + kStatusDone);
  EXPECT_EQ(observer.events.back(), "stopped");
  EXPECT_GE(observer.progressCalls, 5);  // one per file and per folder at least
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/sub/商人.txt")), "QXDelMonHp 3 \r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/sub/商人.txt.bak1")), "DelMonHp 3\r\n");

  // Without backups the second column stays empty; rows of the last run go.
  file("Envir/d.txt", "DelMonHp 5\r\n");
  controller.setBackup(false);
  run();
  EXPECT_THAT(controller.rows(), ElementsAre(RunRow{dir / "Envir/d.txt", ""}));
  EXPECT_FALSE(fileExists(dir / "Envir/d.txt.bak1"));
}

// Rows and log lines cross from the worker in the order the run made them: the
// same calls, in the same order, as a run on this thread.
TEST_F(ControllerTest, RowsAndLogArriveInTheRunsOrder) {
  TempDir same;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "Envir/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    const std::string text = i % 3 == 0   ? "MSG\r\nDelMonHp 1\r\n"
                             : i % 3 == 1 ? "DelMonHp 1\r\nMSG\r\n"
                                          : "MSG\r\n;DelMonHp\r\n";
    file(name, text);
    writeBytes(same / name, gbk(text));
  }
  RunOptions options(Dialect::kEsp);
  options.directory = same.path();
  options.backup = true;
  options.converterFactory = test::fakeConverters();
  Recorder expected;
  runConversion(options, &expected);

  run();

  // The two trees differ only in where they lie.
  for (std::string& event : expected.events) {
    for (size_t at; (at = event.find(same.path())) != std::string::npos;) {
      event.replace(at, same.path().size(), dir.path());
    }
  }
  std::vector<std::string> heard;
  for (const std::string& e : observer.events) {
    if (e.starts_with("log —— ")) continue;  // the run's opening line is the window's own
    if (e.starts_with("row ") || e.starts_with("log ")) heard.push_back(e);
  }
  ASSERT_EQ(expected.events.size(), 250u);  // 100 rows and 150 messages
  EXPECT_EQ(heard, expected.events);
}

TEST_F(ControllerTest, RunWithoutDialectOrDirectory) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  ASSERT_EQ(controller.rows().size(), 1u);

  // No dialect: rows and status are cleared first, nothing is walked, no
  // task starts.
  controller.setDialect(std::nullopt);
  file("Envir/b.txt", "DelMonHp 1\r\n");
  markLog();
  observer.events.clear();
  EXPECT_FALSE(controller.startRun());
  EXPECT_FALSE(controller.startPreview());
  EXPECT_THAT(controller.rows(), IsEmpty());
  EXPECT_EQ(controller.status(), kChooseDialectPrompt);
  EXPECT_THAT(newLog(), ElementsAre(separatorOf(dir.path()), "请选择脚本类型",
                                    separatorOf(dir.path(), true), "请选择脚本类型"));
  EXPECT_THAT(observer.only("running"), IsEmpty());
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "DelMonHp 1\r\n");
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "DelMonHp 1\r\n");

  // No directory chosen yet.
  MainController fresh({}, calls.poster());
  fresh.setDialect(Dialect::kGt);
  ASSERT_TRUE(fresh.startRun());
  ASSERT_TRUE(calls.runUntil([&] { return !fresh.running(); }));
  EXPECT_THAT(fresh.log(), ElementsAre(separatorOf(""), "没有找到 Envir 文件夹"));
}

TEST_F(ControllerTest, HoldsTheRunsChoicesWhileItGoesOn) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "DelMonHp 1\r\n");
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_TRUE(controller.running());
  EXPECT_FALSE(controller.startRun());  // one run at a time
  controller.setBackup(false);          // read at the start: the run keeps backups
  gate.open();
  ASSERT_TRUE(calls.runUntil([this] { return !controller.running(); }));
  ASSERT_EQ(controller.rows().size(), 2u);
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
    // After a preview the run starts at once, without a look over the tree first.
    ASSERT_TRUE(doomed.startPreview());
    ASSERT_TRUE(calls.runUntil([&doomed] { return !doomed.running(); }));
    doomed.setObserver(&late);
    ASSERT_TRUE(doomed.startRun());
    ASSERT_EQ(doomed.task(), Task::kRun);
  }
  for (int i = 0; i < 50; ++i) {
    const std::string name = "Envir/f" + std::to_string(i) + ".txt";
    EXPECT_EQ(readBytes(dir / name), "QXDelMonHp 1 \r\n") << name;
    EXPECT_EQ(readBytes(dir / (name + ".bak1")), "DelMonHp 1\r\n") << name;
  }
  // What the run posted reaches a controller that is gone, and does nothing.
  const std::vector<std::string> before = late.events;
  EXPECT_GT(calls.runPending(), 50);
  EXPECT_EQ(late.events, before);
}

TEST_F(ControllerTest, ChooseDirectoryKeepsTheOldOneWhenCancelled) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  observer.events.clear();
  controller.chooseDirectory(std::nullopt);
  EXPECT_EQ(controller.directory(), dir.path());
  EXPECT_EQ(controller.status(), "");
  EXPECT_THAT(observer.events, ElementsAre("status "));

  controller.chooseDirectory("/srv/服务端 1");
  EXPECT_EQ(controller.directory(), "/srv/服务端 1");
  EXPECT_THAT(observer.events, ElementsAre("status ", "status ", "directory /srv/服务端 1"));
}

TEST_F(ControllerTest, OpenTheSelectedRowsFile) {
  file("Envir/a b;$(touch x).txt", "DelMonHp 1\r\n");
  run();
  for (int none : {-1, 1}) {
    controller.openFile(none);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(controller.status(), kStatusDone);  // nothing happened at all
  }
  controller.openFile(0);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/a b;$(touch x).txt"));
  EXPECT_EQ(controller.status(), kStatusDone);  // opening a file is no task
}

// The status tells what the last run or preview came to, in the run's own
// words when it failed; a run's files do not change it.
TEST_F(ControllerTest, StatusSaysHowTheLastRunEnded) {
  struct Case {
    const char* name;
    const char* script;  // below the folder; none for an empty folder
    bool preview;
    std::string status;
  };
  const Case cases[] = {
      {"run", "Envir/a.txt", false, kStatusDone},
      {"preview", "Envir/a.txt", true, std::string(kStatusPreviewDone)},
      {"no Envir", "脚本/a.txt", false, "没有找到 Envir 文件夹"},
      {"preview without Envir", nullptr, true, "没有找到 Envir 文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    if (c.script) writeBytes(tree / c.script, gbk("DelMonHp 1\r\n"));
    controller.chooseDirectory(tree.path());
    ASSERT_TRUE(c.preview ? controller.startPreview() : controller.startRun());
    EXPECT_EQ(controller.status(), "");  // while it goes on
    waitIdle();
    EXPECT_EQ(controller.status(), c.status);
  }
}

TEST_F(ControllerTest, OpeningThatFailsIsLogged) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  MainController failing([](const std::string&) { return false; }, calls.poster());
  failing.setConverterFactory(test::fakeConverters());
  failing.setDialect(Dialect::kEsp);
  failing.chooseDirectory(dir.path());
  ASSERT_TRUE(failing.startRun());
  ASSERT_TRUE(calls.runUntil([&] { return !failing.running(); }));
  failing.openFile(0);
  EXPECT_EQ(failing.log().back(),
            "无法打开 " + displayPath(dir / "Envir/a.txt") + ": 没有可以打开它的程序");
  EXPECT_EQ(failing.logKinds().back(), LogLineKind::kFailure);
}

TEST_F(RestoreCommandTest, RestoreSelectedCopiesItsBackupAndKeepsRows) {
  EXPECT_FALSE(controller.startRestoreSelected({-1}));
  EXPECT_FALSE(controller.startRestoreSelected({3}));
  EXPECT_THAT(newLog(), IsEmpty());
  EXPECT_EQ(controller.status(), kStatusDone);  // no row: nothing at all

  restore({1});
  EXPECT_THAT(newLog(), ElementsAre("恢复完成"));
  EXPECT_EQ(controller.status(), "");
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  EXPECT_EQ(content("Envir/b.txt.bak1"), "DelMonHp b\r\n");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp a \r\n");
  EXPECT_EQ(content("Envir/c.txt"), "QXDelMonHp c \r\n");
  EXPECT_EQ(controller.rows(), rows);

  // Once more: the same backup is copied again.
  restore({1});
  EXPECT_THAT(newLog(), ElementsAre("恢复完成", "恢复完成"));
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");

  // A file edited since the run is someone's work: it is left, and said so.
  writeBytes(dir / "Envir/b.txt", "edited");
  restore({1});
  EXPECT_THAT(newLog(), ElementsAre("恢复完成", "恢复完成",
                                    displayPath(dir / "Envir/b.txt") + " 在转换后被改动，未恢复"));
  EXPECT_EQ(content("Envir/b.txt"), "edited");
  writeBytes(dir / "Envir/b.txt", "DelMonHp b\r\n");

  // A backup that is gone: nothing is said.
  ASSERT_TRUE(removeFile(dir / "Envir/a.txt.bak1"));
  restore({0});
  EXPECT_EQ(newLog().size(), 3u);
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp a \r\n");
}

TEST_F(RestoreCommandTest, RestoreAllCopiesEveryBackupInRowOrder) {
  // Two rows fail: a's file is write-protected, c's backup is gone.
  test::makeReadOnly(dir / "Envir/a.txt");
  ASSERT_TRUE(removeFile(dir / "Envir/c.txt.bak1"));
  restoreAll();
  EXPECT_THAT(newLog(), ElementsAre(failed("Envir/a.txt"), failed("Envir/c.txt"), "全部恢复完成"));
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
  markLog();
  ASSERT_THAT(controller.rows(), ElementsAre(RunRow{dir / "Envir/a.txt", ""}));
  // Nothing to put back: the menu greys both entries and asks nothing.
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreSelected, {0}));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreAll, {}));
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), std::nullopt);
  // Reached all the same, the row's line says why; no task starts.
  EXPECT_FALSE(controller.startRestoreSelected({0}));
  EXPECT_THAT(newLog(), ElementsAre(displayPath(dir / "Envir/a.txt") + " 恢复失败: 没有备份"));
  EXPECT_EQ(controller.logKinds().back(), LogLineKind::kFailure);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
}

TEST(ControllerRestoreTest, RestoreAllOnNoRowsOnlySaysDone) {
  test::CallQueue calls;
  MainController controller({}, calls.poster());
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), std::nullopt);
  ASSERT_TRUE(controller.startRestoreAll());
  ASSERT_TRUE(calls.runUntil([&] { return !controller.running(); }));
  EXPECT_THAT(controller.log(), ElementsAre("全部恢复完成"));
}

TEST_F(ControllerTest, StopEndsTheRunCleanly) {
  for (int i = 0; i < 6; ++i) file("Envir/f" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  EXPECT_TRUE(controller.mayClose());
  gate.close();
  ASSERT_TRUE(controller.startRun());
  ASSERT_TRUE(calls.runUntil([this] { return gate.reached(); }));
  EXPECT_FALSE(controller.mayClose());
  EXPECT_EQ(controller.task(), Task::kRun);
  controller.requestStop();
  gate.open();
  waitIdle();

  EXPECT_TRUE(controller.mayClose());
  EXPECT_EQ(controller.status(), kStatusStopped);
  EXPECT_EQ(controller.log().back(), kStatusStopped);
  // The script under way when the stop came is finished; no other is begun.
  const size_t converted = controller.rows().size();
  ASSERT_LT(converted, 6u);
  EXPECT_EQ(controller.progress().filesConverted, controller.rows().size());
  EXPECT_EQ(controller.progressText(), form::progressText(controller.progress()));
  // Every script is old or new: a new one has its row and its backup, an old
  // one neither.
  for (int i = 0; i < 6; ++i) {
    const std::string name = dir / ("Envir/f" + std::to_string(i) + ".txt");
    const bool listed =
        std::ranges::any_of(controller.rows(), [&](const RunRow& row) { return row.file == name; });
    EXPECT_EQ(readBytes(name), listed ? "QXDelMonHp 1 \r\n" : "DelMonHp 1\r\n") << name;
    EXPECT_EQ(fileExists(name + ".bak1"), listed) << name;
  }
  EXPECT_EQ(test::listFiles(dir / "Envir").size(), 6 + controller.rows().size());

  // The next run starts afresh: the stop is not remembered.
  run();
  EXPECT_EQ(controller.status(), kStatusDone);
  EXPECT_EQ(controller.rows().size(), 6u - converted);
}

TEST(FolderFromTypedTest, TakesOffSpacesAndOnePairOfQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\服务端", "D:\\服务端"},
      {"\"D:\\服务端\"", "D:\\服务端"},              // Explorer's "copy as path"
      {"  \"D:\\my server\"\r\n", "D:\\my server"},  // pasted with its line end
      {" /srv/服务端 ", "/srv/服务端"},
      {"\"D:\\服务端", "\"D:\\服务端"},  // one quote: not a pair, kept
      {"\"\"", ""},
      {"\"", "\""},
      {"   ", ""},
  };
  for (const auto& [typed, folder] : cases) EXPECT_EQ(folderFromTyped(typed), folder) << typed;
}

TEST_F(ControllerTest, DroppedFolderIsTakenAsIfChosen) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("other/b.txt", "x");
  struct Case {
    const char* name;
    std::vector<std::string> dropped;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"a folder", {dir / "Envir"}, dir / "Envir"},
      {"a file: its folder", {dir / "Envir/a.txt"}, dir / "Envir"},
      {"several: the first", {dir / "other", dir / "Envir"}, dir / "other"},
      {"the first is gone", {dir / "gone", dir / "Envir"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller.chooseDirectory(dir.path());
    observer.events.clear();
    EXPECT_EQ(controller.folderOfDrop(c.dropped), c.folder);
    EXPECT_EQ(controller.drop(c.dropped), c.folder.has_value());
    EXPECT_EQ(controller.directory(), c.folder.value_or(dir.path()));
    // Told as a folder picked in the dialog, so that the view shows it.
    if (c.folder) {
      EXPECT_THAT(observer.only("directory"), ElementsAre("directory " + *c.folder));
    }
  }

  // While a run goes on, the choices are closed.
  gate.close();
  ASSERT_TRUE(controller.startRun());
  EXPECT_FALSE(controller.drop({dir / "other"}));
  EXPECT_EQ(controller.directory(), dir.path());
  gate.open();
  waitIdle();
}

TEST_F(ControllerTest, MissingDirectoryStopsBeforeAnything) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();
  const std::vector<RunRow> rows = controller.rows();
  markLog();
  observer.events.clear();
  for (const std::string& typed : {dir / "nowhere", dir / "Envir/a.txt"}) {
    controller.setDirectory(typed);
    EXPECT_EQ(controller.directory(), typed);
    EXPECT_TRUE(controller.directoryInError());  // the box shows it in red
    EXPECT_FALSE(controller.startRun());
    EXPECT_FALSE(controller.startPreview());
    EXPECT_FALSE(controller.running());
  }
  const std::string missing = "目录不存在: " + displayPath(dir / "nowhere");
  const std::string file = "不是目录: " + displayPath(dir / "Envir/a.txt");
  EXPECT_THAT(newLog(), ElementsAre(missing, missing, file, file));
  EXPECT_EQ(controller.logKinds().back(), LogLineKind::kFailure);
  // The rows and the status of the last run stay; the view heard only the lines.
  EXPECT_EQ(controller.rows(), rows);
  EXPECT_EQ(controller.status(), kStatusDone);
  EXPECT_EQ(observer.only("log ").size(), observer.events.size());

  // A typed folder that exists is run like a chosen one, also in quotes.
  controller.typeDirectory("  \"" + displayPath(dir / "Envir") + "\" ");
  EXPECT_EQ(controller.directory(), dir / "Envir");
  EXPECT_FALSE(controller.directoryInError());
  run();
  EXPECT_THAT(controller.log().back(), separatorOf(dir / "Envir"));
  EXPECT_EQ(controller.status(), kStatusDone);
}

TEST_F(ControllerTest, PreviewWritesNothingAndShowsTheChanges) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 1\r\n");
  file("Envir/b.txt", "DelMonHp 2\n");
  const auto before = test::treeSnapshot(dir.path());
  ASSERT_TRUE(controller.startPreview());
  EXPECT_EQ(controller.task(), Task::kPreview);
  waitIdle();
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);
  EXPECT_TRUE(controller.previewRows());
  // The backup names a run would take, and the same lines.
  EXPECT_THAT(controller.rows(),
              ElementsAre(RunRow{dir / "Envir/a.txt", dir / "Envir/a.txt.bak1"},
                          RunRow{dir / "Envir/b.txt", dir / "Envir/b.txt.bak1"}));
  EXPECT_THAT(controller.log(), ElementsAre(separatorOf(dir.path(), true), "提示 a.txt"));
  EXPECT_EQ(controller.progressText(), "预览：已检查 2 个脚本，会转换 2 个，失败 0 个，警告 1 个");

  // The file as it is against what it would become.
  const auto changes = controller.changesOf(1);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->missing, "");
  EXPECT_EQ(changes->before, "DelMonHp 2\n");
  EXPECT_EQ(changes->after, "QXDelMonHp 2 \n");
  EXPECT_EQ(changes->diff(), unifiedDiff(displayPath(dir / "Envir/b.txt"), "DelMonHp 2\n",
                                         "QXDelMonHp 2 \n", Colour::kPlain));
  EXPECT_FALSE(controller.changesOf(2));
  EXPECT_FALSE(controller.changesOf(-1));

  // Nothing to restore: the restore commands do nothing at all.
  markLog();
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreSelected, {0}));
  EXPECT_FALSE(controller.enabled(WindowCommand::kRestoreAll, {}));
  EXPECT_EQ(controller.questionBefore(WindowCommand::kRestoreAll), std::nullopt);
  EXPECT_FALSE(controller.startRestoreAll());
  EXPECT_FALSE(controller.startRestoreSelected({0, 1}));
  EXPECT_THAT(newLog(), IsEmpty());
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);

  // A real run afterwards is no preview.
  run();
  EXPECT_FALSE(controller.previewRows());
  EXPECT_EQ(readBytes(dir / "Envir/b.txt"), "QXDelMonHp 2 \n");
}

TEST_F(ControllerTest, ChangesOfARunCompareTheOldAndTheNewContent) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  run();  // with backups: the backup against the file
  auto changes = controller.changesOf(0);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->before, "DelMonHp 1\r\n");
  EXPECT_EQ(changes->after, "QXDelMonHp 1 \r\n");
  EXPECT_EQ(changes->label, displayPath(dir / "Envir/a.txt"));
  ASSERT_TRUE(removeFile(dir / "Envir/a.txt.bak1"));
  EXPECT_EQ(controller.changesOf(0)->diff(), "无法读取 " + displayPath(dir / "Envir/a.txt.bak1"));

  // Without backups the run kept the old content.
  controller.setBackup(false);
  file("Envir/a.txt", "DelMonHp 1\r\nDelMonHp 2\r\n");
  run();
  changes = controller.changesOf(0);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->before, "DelMonHp 1\r\nDelMonHp 2\r\n");
  EXPECT_EQ(changes->after, "QXDelMonHp 1 \r\nQXDelMonHp 2 \r\n");
  EXPECT_EQ(changes->diff(),
            unifiedDiff(changes->label, changes->before, changes->after, Colour::kPlain));
  EXPECT_THAT(changes->diff(), ::testing::HasSubstr("-DelMonHp 2\n+QXDelMonHp 1 \n"));
}

// A UTF-8 script's changes show decoded in UTF-8, as its GBK twin's do.
TEST_F(ControllerTest, ChangesShowEachScriptInItsEncoding) {
  writeBytes(dir / "Envir/a.txt",
             "\xEF\xBB\xBF"
             "DelMonHp 1 怪\r\n");
  run();
  const auto changes = controller.changesOf(0);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->encoding, ScriptEncoding::kUtf8Bom);
  EXPECT_THAT(changes->diff(), ::testing::HasSubstr("-DelMonHp 1 怪\n+QXDelMonHp 1 怪 \n"));
}

TEST_F(ControllerTest, KeptContentIsCapped) {
  // a fits, b would pass the cap: nothing is kept for it, nor for c after it.
  controller.setKeptContentLimit(30);
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/b.txt", "DelMonHp 1\r\n;12345678901234567890\r\n");
  file("Envir/c.txt", "DelMonHp 1\r\n");
  controller.setBackup(false);
  run();
  ASSERT_EQ(controller.rows().size(), 3u);
  EXPECT_EQ(controller.changesOf(0)->before, "DelMonHp 1\r\n");
  for (int row : {1, 2}) EXPECT_EQ(controller.changesOf(row)->diff(), "没有可比较的旧内容");
}

TEST_F(ControllerTest, NoBackupQuestionOnlyWhenARunWouldReplaceWithoutBackups) {
  struct Case {
    bool backup;
    std::optional<Dialect> dialect;
    std::string directory;
    bool asks;
  };
  for (const Case& c :
       {Case{true, Dialect::kEsp, dir.path(), false}, Case{false, Dialect::kEsp, dir.path(), true},
        Case{false, std::nullopt, dir.path(), false},
        Case{false, Dialect::kEsp, dir / "nowhere", false}}) {
    controller.setBackup(c.backup);
    controller.setDialect(c.dialect);
    controller.setDirectory(c.directory);
    const auto expected =
        c.asks ? std::optional<std::string>(form::kNoBackupQuestion) : std::nullopt;
    EXPECT_EQ(controller.questionBefore(WindowCommand::kRun), expected) << c.directory;
    // A preview writes nothing: it never asks.
    EXPECT_EQ(controller.questionBefore(WindowCommand::kPreview), std::nullopt);
  }
}

TEST(ControllerSettingsTest, ChoicesComeBackOnTheNextStart) {
  test::CallQueue calls;
  MemorySettings settings;
  {
    MainController first({}, calls.poster());
    first.setSettings(&settings);
    // Nothing stored yet: the defaults.
    EXPECT_EQ(first.directory(), "");
    EXPECT_EQ(first.dialect(), std::nullopt);
    EXPECT_TRUE(first.backup());
    EXPECT_TRUE(first.fixPaths());
    first.chooseDirectory("/srv/服务端 1");
    first.setDialect(Dialect::kGt);
    first.setBackup(false);
    first.setFixPaths(false);
  }
  MainController second({}, calls.poster());
  second.setSettings(&settings);
  EXPECT_EQ(second.directory(), "/srv/服务端 1");
  EXPECT_EQ(second.dialect(), Dialect::kGt);
  EXPECT_FALSE(second.backup());
  EXPECT_FALSE(second.fixPaths());

  // A typed folder is kept too; a dialect set back to none, and one that is
  // no longer known, come back as none.
  second.setDirectory("/srv/其他");
  second.setDialect(std::nullopt);
  EXPECT_EQ(settings.value("directory"), "/srv/其他");
  EXPECT_EQ(settings.value("dialect"), "");
  MainController third({}, calls.poster());
  settings.setValue("dialect", "nosuch");
  third.setSettings(&settings);
  EXPECT_EQ(third.directory(), "/srv/其他");
  EXPECT_EQ(third.dialect(), std::nullopt);
}

TEST_F(RestoreCommandTest, RestoreAllOnTheWorker) {
  test::makeReadOnly(dir / "Envir/a.txt");
  observer.events.clear();
  ASSERT_TRUE(controller.startRestoreAll());
  EXPECT_EQ(controller.task(), Task::kRestore);
  EXPECT_FALSE(controller.mayClose());
  EXPECT_FALSE(controller.startRun());  // one task at a time
  EXPECT_FALSE(controller.startRestoreAll());
  controller.requestStop();  // a restore goes on to its end
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre(failed("Envir/a.txt"), "全部恢复完成"));
  const std::vector<LogLineKind>& kinds = controller.logKinds();
  EXPECT_EQ(kinds[kinds.size() - 2], LogLineKind::kFailure);
  EXPECT_EQ(kinds.back(), LogLineKind::kInfo);
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  EXPECT_EQ(content("Envir/c.txt"), "DelMonHp c\r\n");
  EXPECT_EQ(controller.progressText(), "恢复了 2 个文件，失败 1 个");
  EXPECT_EQ(observer.events.front(), "status ");
  EXPECT_EQ(observer.events[1], "running");
  EXPECT_EQ(observer.events.back(), "stopped");
  EXPECT_GE(observer.progressCalls, 4);  // the start, each row, the end
  EXPECT_EQ(controller.rows(), rows);
}

TEST_F(RestoreCommandTest, RestoreSelectedRows) {
  // Several rows: each is put back, the rest are left alone.
  ASSERT_TRUE(controller.startRestoreSelected({2, 0, 7}));
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre("恢复完成"));
  EXPECT_EQ(content("Envir/a.txt"), "DelMonHp a\r\n");
  EXPECT_EQ(content("Envir/b.txt"), "QXDelMonHp b \r\n");
  EXPECT_EQ(content("Envir/c.txt"), "DelMonHp c\r\n");

  // One row says what restoring one says; a failed row is named.
  markLog();
  ASSERT_TRUE(controller.startRestoreSelected({1}));
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre("恢复完成"));
  EXPECT_EQ(content("Envir/b.txt"), "DelMonHp b\r\n");
  markLog();
  ASSERT_TRUE(removeFile(dir / "Envir/c.txt.bak1"));
  ASSERT_TRUE(controller.startRestoreSelected({0, 2}));
  waitIdle();
  EXPECT_THAT(newLog(), ElementsAre(failed("Envir/c.txt"), "恢复完成"));
  EXPECT_FALSE(controller.startRestoreSelected({}));
  EXPECT_FALSE(controller.startRestoreSelected({-1, 3}));
}

}  // namespace
}  // namespace qx
