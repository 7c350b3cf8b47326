#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/run.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/encoding_windows.h"
#else
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>

#include "convert/rules.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/envir_folders.h"
#include "run/keywords.h"
#include "run/log_test_util.h"
#include "run/pending_backups.h"
#include "run/restore.h"
#include "run/run_test_fixture.h"
#include "testing/test_support.h"

namespace qx {
namespace {

#ifndef _WIN32  // POSIX calls build the deep tree relative to an open folder
// Runs fn on a thread of its own whose call stack is `bytes` large.
void onSmallStack(size_t bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* f) -> void* {
    (*static_cast<std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(::pthread_create(&thread, &attr, body, &fn), 0);
  ::pthread_join(thread, nullptr);
  ::pthread_attr_destroy(&attr);
}

// Folders nested as deep as the system's path limit allows, walked on a
// thread with a small stack and with few descriptors: a walk that recursed
// once per level would overflow the stack, one that held every folder of its
// path open would run out of descriptors. Scripts met on the way back up are
// reached all the same. What lies beyond the limit is reported, not silently
// skipped.
TEST_F(RunTest, DeepTreeNearThePathLimitOnASmallStack) {
  std::string deep = dir / "Envir";
  const size_t room = 64;  // for "/a.txt", its backup and the temporary file beside it
  std::filesystem::create_directories(deep);
  while (deep.size() + 2 + room < PATH_MAX) {
    deep += "/d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  file(deep.substr(dir.path().size() + 1) + "/a.txt", "DelMonHp 1");
  file("Envir/b.txt", "DelMonHp 2");
  // Beside the folders of two levels, after them in the walk's order.
  std::vector<std::string> besides;
  for (const size_t level : {1000, 10}) {
    std::string relative = "Envir";
    for (size_t i = 0; i < level; ++i) relative += "/d";
    besides.push_back(dir / relative + "/e.txt");
    file(relative + "/e.txt", "DelMonHp 4");
  }

  // Beyond the limit: a folder and a script whose full paths are too long to use.
  const std::string more = deep + "/more";
  ASSERT_EQ(::mkdir(more.c_str(), 0755), 0);
  const int fd = ::open(more.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string longName(100, 'x');
  ASSERT_EQ(::mkdirat(fd, longName.c_str(), 0755), 0);
  const int script = ::openat(fd, (longName + ".txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(script, 0);
  ASSERT_EQ(::write(script, "DelMonHp 3", 10), 10);
  ::close(script);

  RunResult result;
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit few = {std::min<rlim_t>(limit.rlim_cur, 256), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  onSmallStack(256 * 1024, [&] { result = run({.backup = true}); });
  ::setrlimit(RLIMIT_NOFILE, &limit);

  // Paths shown with the deep folder as "<deep>", so that a failure stays readable.
  auto shown = [&](std::string text) {
    for (size_t at; (at = text.find(deep)) != std::string::npos;)
      text.replace(at, deep.size(), "<deep>");
    return text;
  };
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(shown(row.file));
  EXPECT_THAT(files, ElementsAre(dir / "Envir/b.txt", "<deep>/a.txt", besides[0], besides[1]));
  for (const std::string& beside : besides) EXPECT_EQ(readBytes(beside + ".bak1"), "DelMonHp 4");
  EXPECT_EQ(content(deep.substr(dir.path().size() + 1) + "/a.txt"), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(readBytes(deep + "/a.txt.bak1"), "DelMonHp 1");
  std::vector<std::string> log;
  for (const auto& line : result.log) log.push_back(shown(line.text));
  EXPECT_THAT(log, ElementsAre("<deep>/more/" + longName + " 无法访问，已跳过",
                               "<deep>/more/" + longName + ".txt 无法访问，已跳过"));

  // Left in place by the walk; removed here, as the path is too long for the cleanup.
  char bytes[16] = {};
  ASSERT_EQ(::pread(::openat(fd, (longName + ".txt").c_str(), O_RDONLY), bytes, 16, 0), 10);
  EXPECT_EQ(std::string(bytes), "DelMonHp 3");
  ::unlinkat(fd, (longName + ".txt").c_str(), 0);
  ::unlinkat(fd, longName.c_str(), AT_REMOVEDIR);
  ::close(fd);
}

#endif

TEST_F(RunTest, LeftoverTemporaryFilesAreRemovedNeverConverted) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/.qxconvert-Ab12Cd.tmp", "DelMonHp 1, cut sho");
  file("Envir/.qxconvert-Ab12Cd.tmp.txt", "DelMonHp 1");  // a script, whatever its name
  file("Envir/.qxconvert-x.tmp", "not ours");
  file("Other/.qxconvert-Ab12Cd.tmp", "not where a run writes");

  const RunResult dry = run({.dryRun = true});
  EXPECT_THAT(test::logTexts(dry.log),
              ElementsAre(displayPath(dir / "Envir/.qxconvert-Ab12Cd.tmp") +
                          " 是中断的转换留下的临时文件，试运行不删除"));
  EXPECT_TRUE(fileExists(dir / "Envir/.qxconvert-Ab12Cd.tmp"));

  const RunResult real = run();
  EXPECT_THAT(test::logTexts(real.log),
              ElementsAre(displayPath(dir / "Envir/.qxconvert-Ab12Cd.tmp") +
                          " 是中断的转换留下的临时文件，已删除"));
  std::vector<std::string> files;
  for (const auto& row : real.rows) files.push_back(dir.relative(row.file));
  EXPECT_THAT(files, ElementsAre("Envir/.qxconvert-Ab12Cd.tmp.txt", "Envir/a.txt"));
  EXPECT_FALSE(fileExists(dir / "Envir/.qxconvert-Ab12Cd.tmp"));
  EXPECT_EQ(readBytes(dir / "Envir/.qxconvert-x.tmp"), "not ours");
  EXPECT_EQ(readBytes(dir / "Other/.qxconvert-Ab12Cd.tmp"), "not where a run writes");
}

// Backups noted by a run that stopped before replacing their scripts are
// removed by the next real run, which says how many; a backup whose script
// was replaced stays. A dry run removes nothing and leaves the note.
TEST_F(RunTest, BackupsOfAStoppedRunThatReplacedNothingAreRemoved) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/a.txt.bak1", "DelMonHp 1");  // a was not replaced
  file("Envir/b.txt", "QXDelMonHp 1 \r\n");
  file("Envir/b.txt.bak1", "DelMonHp 1");  // b was
  ASSERT_TRUE(notePendingBackups(dir.path(), {dir / "Envir/a.txt.bak1", dir / "Envir/b.txt.bak1"}));

  const RunResult dry = run({.backup = true, .dryRun = true});
  EXPECT_THAT(test::logTexts(dry.log), ElementsAre());
  EXPECT_TRUE(fileExists(dir / "Envir/a.txt.bak1"));
  EXPECT_TRUE(fileExists(dir / std::string(kPendingBackupsName)));

  const RunResult real = run();
  EXPECT_THAT(test::logTexts(real.log),
              ElementsAre("删除了上次中断的转换留下的 1 个多余备份 (它们的脚本没有被转换)"));
  EXPECT_EQ(real.log[0].kind, LogKind::kInfo);
  EXPECT_EQ(real.counts.failed, 0u);
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
  EXPECT_EQ(content("Envir/b.txt.bak1"), "DelMonHp 1");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp 1 \r\n");
  EXPECT_FALSE(fileExists(dir / std::string(kPendingBackupsName)));

  EXPECT_THAT(test::logTexts(run({.backup = true}).log), ElementsAre());  // said once
}

// Runs on a tree while another run (on a thread of its own) is held in the
// middle of its walk, holding its lock.
class ConcurrentRunTest : public RunTest {
 protected:
  // Starts a run on `relative` (below dir) whose first conversion waits until
  // release(); returns once that run holds its tree.
  void startHeldRun(const std::string& relative) {
    std::promise<void> started;
    auto waiting = started.get_future();
    held_ = std::thread([this, relative, started = std::move(started)]() mutable {
      RunOptions options(Dialect::kEsp);
      options.directory = dir / relative;
      options.backup = true;
      bool first = true;
      options.converterFactory = [&](Dialect, MessageSink sink) {
        if (first) {
          first = false;
          started.set_value();
          release_.get_future().wait();
        }
        return std::make_unique<FakeConverter>(std::move(sink), &heldPaths_);
      };
      heldResult_ = runConversion(options);
    });
    waiting.wait();
  }
  const RunResult& release() {
    release_.set_value();
    held_.join();
    return heldResult_;
  }

 private:
  std::thread held_;
  std::promise<void> release_;
  RunResult heldResult_;
  std::vector<Text> heldPaths_;
};

// A run on the tree another run converts, on a folder inside it or on the
// folder above it stops at once, says so, and touches nothing; a dry run too.
TEST_F(ConcurrentRunTest, RunOnTheSameTreeOrNestedOneIsRefused) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/sub/b.txt", "DelMonHp 2");
  file("Envir/sub/.qxconvert-Ab12Cd.tmp", "a live temporary file");
  startHeldRun("Envir");
  const auto before = treeSnapshot(dir.path());
  for (const std::string& top : {dir / "Envir", dir / "Envir/sub"}) {
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(top + (dryRun ? " dry" : ""));
      root = top;
      const RunResult result = run({.backup = true, .dryRun = dryRun});
      EXPECT_EQ(result.outcome, RunOutcome::kTreeInUse);
      EXPECT_EQ(statusCaption(result.outcome), "");
      EXPECT_THAT(test::logTexts(result.log),
                  ElementsAre(displayPath(top) + " 正在被另一个转换使用"));
      EXPECT_TRUE(result.rows.empty());
      EXPECT_EQ(treeSnapshot(dir.path()), before);
    }
  }
  // One above: the folder held is stepped around, the rest is converted.
  file("Other/Envir/c.txt", "DelMonHp 3");
  root = dir.path();
  const RunResult outer = run({.backup = true});
  EXPECT_EQ(outer.outcome, RunOutcome::kFolderInUse);
  EXPECT_EQ(statusCaption(outer.outcome), kStatusDone);
  EXPECT_THAT(test::logTexts(outer.log),
              ElementsAre(envirFoldersText({{dir / "Envir", false}, {dir / "Other/Envir", false}}),
                          displayPath(dir / "Envir") + " 正在被另一个转换使用"));
  ASSERT_EQ(outer.rows.size(), 1u);
  EXPECT_EQ(outer.rows[0].file, dir / "Other/Envir/c.txt");

  const RunResult& first = release();
  EXPECT_EQ(first.rows.size(), 2u);
  EXPECT_FALSE(fileExists(dir / "Envir/sub/.qxconvert-Ab12Cd.tmp"));
  // Once it ended, the tree is free again.
  root = dir / "Envir";
  EXPECT_EQ(run().outcome, RunOutcome::kDone);
}

// Without the locks, two runs that back up the same scripts at the same
// moment never take the same backup name: every backup either run reports is
// there, holding the script as it was, and no other backup is left.
TEST_F(RunTest, BackupNamesAreClaimedExclusivelyWithoutTheLock) {
  constexpr int kScripts = 8;
  constexpr int kRepeats = 30;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    SCOPED_TRACE(repeat);
    removeAll(dir / "Envir");
    for (int i = 0; i < kScripts; ++i) file("Envir/s" + std::to_string(i) + ".txt", "DelMonHp 1");
    RunResult results[2];
    std::vector<Text> runPaths[2];
    auto runOne = [&](int which) {
      RunOptions options(Dialect::kEsp);
      options.directory = dir.path();
      options.backup = true;
      options.claimTree = false;
      options.converterFactory = [&runPaths, which](Dialect, MessageSink sink) {
        return std::make_unique<FakeConverter>(std::move(sink), &runPaths[which]);
      };
      results[which] = runConversion(options);
    };
    std::thread other(runOne, 1);
    runOne(0);
    other.join();
    std::set<std::string> reported;
    for (const RunResult& result : results) {
      for (const RunRow& row : result.rows) {
        EXPECT_TRUE(reported.insert(row.backup).second) << row.backup;
        EXPECT_EQ(readBytes(row.backup), "DelMonHp 1") << row.backup;
      }
    }
    for (int i = 0; i < kScripts; ++i) {
      const std::string script = "Envir/s" + std::to_string(i) + ".txt";
      EXPECT_EQ(content(script), "QXDelMonHp 1 \r\n");
      for (int n = 1; n <= 3; ++n) {
        const std::string backup = dir / (script + ".bak" + std::to_string(n));
        EXPECT_EQ(fileExists(backup), reported.count(backup) == 1) << backup;
      }
    }
  }
}

TEST(KeywordsTest, ArraysHoldTheirFixedCounts) {
  EXPECT_EQ(dialectKeywords(Dialect::kEsp).size(), 24u);
  EXPECT_EQ(dialectKeywords(Dialect::kJixian).size(), 25u);
  EXPECT_EQ(dialectKeywords(Dialect::kGt).size(), 15u);
  EXPECT_TRUE(mentionsDialect(Dialect::kJixian, "x <$GODBLESSITEM12> y"));
  EXPECT_TRUE(mentionsDialect(Dialect::kGt, gbk(";[@触发_下属_魔法攻击]")));
  // AddmpPer and CheckHpPer have ESP rules but are no ESP keywords.
  EXPECT_FALSE(mentionsDialect(Dialect::kEsp, "AddmpPer 1\r\nCheckHpPer 2"));
}

}  // namespace
}  // namespace qx
