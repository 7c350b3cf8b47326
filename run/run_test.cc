#include "run/run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST_F(RunTest, ConvertsQualifyingScriptsBelowEnvirOnly) {
  file("Envir/a.txt", "DelMonHp 1\r\n其他\r\n");
  file("Envir/sub/c.txt", "  DelMonHp 2");
  file("Envir/NPC.TXT", "DelMonHp 1\r\n");        // name must end in ".txt" exactly
  file("Envir/a.txt.bak1", "DelMonHp 1\r\n");     // not a script
  file("Envir/comment.txt", ";DelMonHp 1\r\n");   // qualifies, no rule changes it
  file("Envir/plain.txt", "nothing here\r\n");    // does not qualify
  file("Other/b.txt", "DelMonHp 1\r\n");          // outside any Envir folder
  file("MyEnvironment/e.txt", "delmonhp 3\r\n");  // "envir" inside a longer word counts

  const RunResult result = run();
  EXPECT_EQ(result.outcome, RunOutcome::kDone);
  EXPECT_EQ(statusCaption(result.outcome), kStatusDone);
  // Both are converted; the run says there are two first.
  EXPECT_THAT(
      test::logTexts(result.log),
      ElementsAre(envirFoldersText({{dir / "Envir", false}, {dir / "MyEnvironment", true}})));
  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_EQ(result.rows[0].file, dir / "Envir/a.txt");
  EXPECT_EQ(result.rows[1].file, dir / "Envir/sub/c.txt");
  EXPECT_EQ(result.rows[2].file, dir / "MyEnvironment/e.txt");
  EXPECT_EQ(result.rows[0].backup, "");

  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp 1 \r\n其他\r\n");
  EXPECT_EQ(content("Envir/sub/c.txt"), "  QXDelMonHp 2 \r\n");
  EXPECT_EQ(content("Envir/NPC.TXT"), "DelMonHp 1\r\n");
  EXPECT_EQ(content("Envir/a.txt.bak1"), "DelMonHp 1\r\n");
  EXPECT_EQ(content("Envir/comment.txt"), ";DelMonHp 1\r\n");
  EXPECT_EQ(content("Other/b.txt"), "DelMonHp 1\r\n");
  // Only qualifying files reach a converter.
  EXPECT_EQ(paths.size(), 4u);

  // A second run finds the keyword again but no rule changes anything.
  const RunResult again = run();
  EXPECT_TRUE(again.rows.empty());
}

TEST_F(RunTest, BackupTakesSmallestFreeNumberAndHoldsOldBytes) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/a.txt.bak1", "one");
  file("Envir/a.txt.bak2", "two");
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].backup, dir / "Envir/a.txt.bak3");
  EXPECT_EQ(readBytes(dir / "Envir/a.txt.bak3"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Envir/a.txt.bak1"), "one");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp 1 \r\n");

  // Without backups nothing new is created.
  file("Envir/b.txt", "DelMonHp 1");
  const RunResult plain = run();
  ASSERT_EQ(plain.rows.size(), 1u);
  EXPECT_EQ(plain.rows[0].backup, "");
  EXPECT_FALSE(fileExists(dir / "Envir/b.txt.bak1"));
}

TEST_F(RunTest, ProgressCountsEveryVisitedAndConvertedFile) {
  // Remembers the last counts it was told.
  struct Last : RunListener {
    void onProgress(const RunProgress& progress) override { last = progress; }
    RunProgress last;
  } listener;
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/b.txt", "nothing");
  file("Envir/c.txt", "DelMonHp 1");  // the last file visited is converted
  RunOptions options(Dialect::kEsp);
  options.directory = dir.path();
  options.converterFactory = [this](Dialect, MessageSink sink) {
    return std::make_unique<FakeConverter>(std::move(sink), &paths);
  };
  runConversion(options, &listener);
  EXPECT_EQ(listener.last.filesVisited, 3u);
  EXPECT_EQ(listener.last.filesConverted, 2u);
}

TEST_F(RunTest, VisitsEntriesSortedDepthFirst) {
  file("Envir/b.txt", "DelMonHp 1");
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/C.txt", "DelMonHp 1");
  file("Envir/a/z.txt", "DelMonHp 1");
  const RunResult result = run();
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(dir.relative(row.file));
  EXPECT_THAT(files, ElementsAre("Envir/C.txt", "Envir/a/z.txt", "Envir/a.txt", "Envir/b.txt"));
}

TEST_F(RunTest, ReportsWhenNoEnvirFolderIsMet) {
  file("Server/a.txt", "DelMonHp 1");
  makeDirectory(dir / "Server/Envir");  // empty: sets nothing
  const RunResult result = run();
  EXPECT_EQ(result.outcome, RunOutcome::kNoEnvir);
  EXPECT_THAT(test::logTexts(result.log), ElementsAre("没有找到 Envir 文件夹"));
  EXPECT_EQ(statusCaption(result.outcome), kStatusDone);
  EXPECT_EQ(readBytes(dir / "Server/a.txt"), "DelMonHp 1");
}

TEST(RunStartTest, EmptyDirectoryWalksNothing) {
  const RunResult empty = runConversion(RunOptions(Dialect::kEsp));
  EXPECT_THAT(test::logTexts(empty.log), ElementsAre("没有找到 Envir 文件夹"));
  EXPECT_EQ(empty.outcome, RunOutcome::kNoDirectory);
  EXPECT_EQ(statusCaption(empty.outcome), "");
}

TEST_F(RunTest, FileWithNulByteIsLeftAlone) {
  const std::string bytes("DelMonHp 1\r\n\0tail", 17);
  writeBytes(dir / "Envir/a.txt", bytes);
  const RunResult result = run({.backup = true});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(displayPath(dir / "Envir/a.txt") + " 含有空字节，未转换"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), bytes);
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(RunTest, ReadOnlyFileIsNotWrittenAndItsBackupIsRemoved) {
  file("Envir/a.txt", "DelMonHp 1");
  makeReadOnly(dir / "Envir/a.txt");
  const RunResult result = run({.backup = true});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(displayPath(dir / "Envir/a.txt") + " 写入失败"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp 1");
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(RunTest, FailedBackupLeavesFileUntouched) {
  // A name of the longest length the file system takes: its backup name is too long.
  const std::string name = std::string(251, 'n') + ".txt";
  file("Envir/" + name, "DelMonHp 1");
  file("Envir/ok.txt", "DelMonHp 1");
  const RunResult result = run({.backup = true});
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(displayPath(dir / ("Envir/" + name)) + " 备份失败"));
  EXPECT_EQ(readBytes(dir / ("Envir/" + name)), "DelMonHp 1");
  ASSERT_EQ(result.rows.size(), 1u);  // the run goes on with the next file
  EXPECT_EQ(result.rows[0].file, dir / "Envir/ok.txt");
}

// Scripts are written on the side while the walk goes on; those that are
// backed up in batches, after their backups reach the disk together. What the
// run tells still comes in the walk's order, rows and log lines interleaved,
// over several batches.
TEST_F(RunTest, ScriptsAreToldInWalkOrderWhileWrittenOnTheSide) {
  class Listener : public RunListener {
   public:
    void onRow(const RunRow& row, std::string_view, std::string_view) override {
      told.push_back("row " + row.file);
    }
    void onLog(const LogLine& line) override { told.push_back("log " + line.text); }
    std::vector<std::string> told;
  };
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with backups" : "without backups");
    const std::string top = backup ? "on/" : "off/";
    root = dir / (backup ? "on" : "off");
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
      const std::string name = top + "Envir/" +
                               std::string(i < 10    ? "00"
                                           : i < 100 ? "0"
                                                     : "") +
                               std::to_string(i) + ".txt";
      const std::string path = dir / name;
      if (i % 10 == 3) {
        writeBytes(path, std::string("DelMonHp 1\0", 11));
        expected.push_back("log " + displayPath(path) + " 含有空字节，未转换");
      } else if (i % 7 == 0) {
        file(name, "DelMonHp 2\r\nMSG");
        expected.push_back("log 错误: 文件D:\\s\\Envir\\" + name.substr(top.size() + 6));
        expected.push_back("row " + path);
      } else if (i == 302) {
        file(name, "DelMonHp 3");
        makeReadOnly(path);
        expected.push_back("log " + displayPath(path) + " 写入失败");
      } else {
        file(name, "DelMonHp 4");
        expected.push_back("row " + path);
      }
    }
    Listener listener;
    const RunResult result = run({.backup = backup, .serverDir = "D:\\s", .listener = &listener});
    EXPECT_EQ(listener.told, expected);
    EXPECT_EQ(result.rows.size(), 600u - 60u - 1u);
    for (const RunRow& row : result.rows) {
      EXPECT_EQ(row.backup.empty(), !backup);
      if (backup) {
        EXPECT_EQ(readBytes(row.backup).substr(0, 9), "DelMonHp ") << row.backup;
      }
      EXPECT_EQ(readBytes(row.file).substr(0, 11), "QXDelMonHp ") << row.file;
    }
    // The script that could not be written keeps its bytes and has no backup.
    EXPECT_EQ(content(top + "Envir/302.txt"), "DelMonHp 3");
    EXPECT_FALSE(fileExists(dir / (top + "Envir/302.txt.bak1")));
  }
}

#ifndef _WIN32
TEST_F(RunTest, DirectoriesEnteredByTheirBitsAndLinks) {
  file("Envir/.hidden/a.txt", "DelMonHp 1");
  file("Envir/ro/a.txt", "DelMonHp 1");
  ASSERT_EQ(::chmod((dir / "Envir/ro").c_str(), 0555), 0);
  file("Outside/a.txt", "DelMonHp 1");
  file("Outside/target.txt", "DelMonHp 1");
  ASSERT_EQ(::symlink((dir / "Outside").c_str(), (dir / "Envir/linkdir").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "Outside/target.txt").c_str(), (dir / "Envir/link.txt").c_str()), 0);
  file("Envir/.dot.txt", "DelMonHp 1");  // a hidden file is still a script

  const RunResult result = run();
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(row.file.substr(dir.path().size()));
  EXPECT_THAT(files, ElementsAre("/Envir/.dot.txt", "/Envir/ro/a.txt"));
  EXPECT_EQ(readBytes(dir / "Envir/.hidden/a.txt"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
  EXPECT_TRUE(isLink(dir / "Envir/link.txt"));
  EXPECT_EQ(readBytes(dir / "Outside/target.txt"), "DelMonHp 1");
  EXPECT_THAT(test::logTexts(result.log), ElementsAre(dir / "Envir/link.txt 是链接，未转换"));
}

// A script that is a link is never read or written through, wherever it
// points: it is named and left alone, and a target inside the tree is
// converted where the walk meets it. A failure like any other entry left as
// it is, it counts as failed and not as checked.
TEST_F(RunTest, ScriptLinksAreReportedAndLeftAlone) {
  file("Envir/real.txt", "DelMonHp 1");
  file("Outside/secret.txt", "DelMonHp 2");
  const std::vector<std::pair<std::string, std::string>> links = {
      {"Envir/a_inside.txt", "real.txt"},
      {"Envir/b_outside.txt", dir / "Outside/secret.txt"},
      {"Envir/c_dangling.txt", "nowhere.txt"},
      {"Envir/d_loop.txt", "d_loop.txt"},
  };
  for (const auto& [link, target] : links) {
    ASSERT_EQ(::symlink(target.c_str(), (dir / link).c_str()), 0) << link;
  }
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    const RunResult result = run({.backup = true, .dryRun = dryRun});
    std::vector<std::string> expected;
    for (const auto& [link, target] : links) expected.push_back(dir / link + " 是链接，未转换");
    EXPECT_THAT(test::logTexts(result.log), ::testing::ElementsAreArray(expected));
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].file, dir / "Envir/real.txt");
    EXPECT_EQ(result.counts.checked, 1u);
    EXPECT_EQ(result.counts.failed, links.size());
    for (const auto& [link, target] : links) EXPECT_TRUE(isLink(dir / link)) << link;
    EXPECT_EQ(readBytes(dir / "Outside/secret.txt"), "DelMonHp 2");
    EXPECT_FALSE(fileExists(dir / "Outside/secret.txt.bak1"));
    EXPECT_FALSE(fileExists(dir / "Envir/b_outside.txt.bak1"));
  }
  EXPECT_EQ(content("Envir/real.txt"), "QXDelMonHp 1 \r\n");
}

// Folders and scripts swapped for links to outside the tree after their
// folder was listed, before the walk opens them: nothing outside is read or
// written, and each swapped entry is named.
TEST_F(RunTest, EntriesSwappedForLinksBeforeTheirOpenLeadNowhere) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/sub/b.txt", "DelMonHp 2");
  file("Outside/a.txt", "DelMonHp 3");
  file("Outside/sub/b.txt", "DelMonHp 4");
  const std::vector<std::string> outside = treeSnapshot(dir / "Outside");
  auto swap = [&](const std::string& relative) {
    ASSERT_EQ(::rename((dir / relative).c_str(), (dir / relative + ".moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / ("Outside" + relative.substr(5))).c_str(), (dir / relative).c_str()),
              0);
  };
  const RunResult result = run({.backup = true, .beforeOpen = [&](const std::string& path) {
                                  if (path == dir / "Envir/a.txt") swap("Envir/a.txt");
                                  if (path == dir / "Envir/sub") swap("Envir/sub");
                                }});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_TRUE(paths.empty());  // nothing was read
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(dir / "Envir/a.txt 是链接，未转换", dir / "Envir/sub/ 无法打开目录"));
  EXPECT_EQ(result.log[1].reason, "是链接");
  EXPECT_EQ(result.counts.failed, 2u);
  EXPECT_EQ(treeSnapshot(dir / "Outside"), outside);
}

// A folder swapped for a link to outside the tree between the read of its
// script and the write: the script is not written, nor anything outside.
TEST_F(RunTest, FolderSwappedForALinkBeforeTheWriteIsNotWrittenIn) {
  file("Envir/sub/a.txt", "DelMonHp 1");
  file("Outside/sub/a.txt", "DelMonHp 1");
  const std::vector<std::string> outside = treeSnapshot(dir / "Outside");
  afterRead = [&] {
    ASSERT_EQ(::rename((dir / "Envir/sub").c_str(), (dir / "Envir/moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "Outside/sub").c_str(), (dir / "Envir/sub").c_str()), 0);
  };
  const RunResult result = run({.backup = true});
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(dir / "Envir/sub/a.txt 在转换期间被改动或删除，未写入"));
  EXPECT_EQ(treeSnapshot(dir / "Outside"), outside);
  EXPECT_EQ(readBytes(dir / "Envir/moved/a.txt"), "DelMonHp 1");
}
#endif

TEST_F(RunTest, FilePathIsTheServersViewInGbk) {
  file("Envir/脚本/商人.txt", "DelMonHp 1");
  run();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], nativeToGbk(windowsPathOf(dir / "Envir/脚本/商人.txt")));
  EXPECT_EQ(paths[0].substr(1, 2), ":\\");

  file("Envir/脚本/商人.txt", "DelMonHp 1");
  paths.clear();
  run({.serverDir = "D:\\服务端\\"});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(gbkToUtf8(paths[0]), "D:\\服务端\\Envir\\脚本\\商人.txt");
}

TEST_F(RunTest, CharacterEndingInTheByteOfABackslashIsNoSeparator) {
  // In GBK the second byte of 誠 is that of "\".
  file("誠/Envir/誠/a.txt", "DelMonHp 1");
  file("誠x/Envir/b.txt", "DelMonHp 1");
  root = dir / "誠";
  const RunResult result = run({.serverDir = "D:\\誠"});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(dir.relative(result.rows[0].file), "誠/Envir/誠/a.txt");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(gbkToUtf8(paths[0]), "D:\\誠\\Envir\\誠\\a.txt");
  EXPECT_EQ(readBytes(dir / "誠x/Envir/b.txt"), "DelMonHp 1");
}

#ifndef _WIN32
// A backup keeps its script's modification time, and a restore brings it back.
TEST_F(RunTest, BackupKeepsTheScriptsTimeAndRestoreBringsItBack) {
  file("Envir/a.txt", "DelMonHp 1");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "Envir/a.txt").c_str(), times, 0), 0);
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  const auto modified = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec;
  };
  EXPECT_EQ(modified(result.rows[0].backup), 1000000000000000500);
  EXPECT_NE(modified(result.rows[0].file), 1000000000000000500);
  EXPECT_TRUE(restoreAll(result.rows, {dir.path()}).ok);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp 1");
  EXPECT_EQ(modified(dir / "Envir/a.txt"), 1000000000000000500);
}

// A FIFO or a socket named like a script is never opened (an open may block,
// or fail for no fault of the tree's): it is said as a warning, and the run
// fails for none of them, in a dry run as in a real one.
TEST_F(RunTest, EntriesOfAnotherKindAreNeverOpenedButSaid) {
  file("Envir/a.txt", "DelMonHp 1");
  ASSERT_EQ(::mkfifo((dir / "Envir/pipe.txt").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "Envir/socket.txt";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    const RunResult result = run({.dryRun = dryRun});
    EXPECT_EQ(result.rows.size(), 1u);
    EXPECT_THAT(test::logTexts(result.log),
                ElementsAre(displayPath(dir / "Envir/pipe.txt") + " 不是普通文件，未转换",
                            displayPath(dir / "Envir/socket.txt") + " 不是普通文件，未转换"));
    EXPECT_EQ(result.counts.failed, 0u);
    EXPECT_EQ(result.counts.warnings, 2u);
    EXPECT_EQ(result.counts.checked, 1u);
  }
  ::close(sock);
}

TEST_F(RunTest, PathWithoutGbkFormIsSkippedWithMessage) {
  file("Envir/\xF0\x9F\x98\x80.txt", "DelMonHp 1");
  const RunResult result = run();
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(dir / "Envir/\xF0\x9F\x98\x80.txt 路径无法用 GBK 表示，未转换"));
}
#endif

TEST_F(RunTest, ConverterMessagesReachTheLogInUtf8) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 1");
  const RunResult result = run({.serverDir = "D:\\s"});
  EXPECT_THAT(test::logTexts(result.log), ElementsAre("错误: 文件D:\\s\\Envir\\a.txt"));
}

// Every line has its kind, a failure its reason; the counts add up the same
// in a dry run and a real one. Checked are the ".txt" files in Envir that the
// run read, whether or not they mention the dialect.
TEST_F(RunTest, LinesHaveKindsAndTheCountsAddUp) {
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    TempDir tree;
    root = tree.path();
    writeBytes(tree / "Envir/.qxconvert-Ab12Cd.tmp", "left over");
    writeBytes(tree / "Envir/NPC.TXT", "DelMonHp 1");
    writeBytes(tree / "Envir/a.txt", "DelMonHp 1");
    writeBytes(tree / "Envir/msg.txt", "MSG\r\nDelMonHp 1");
    writeBytes(tree / "Envir/plain.txt", "nothing");
    writeBytes(tree / "Envir/ro.txt", "DelMonHp 1");
    makeReadOnly(tree / "Envir/ro.txt");
    writeBytes(tree / "Other/b.txt", "DelMonHp 1");

    const RunResult result = run({.serverDir = "D:\\s", .dryRun = dryRun});
    const std::string leftover = displayPath(tree / "Envir/.qxconvert-Ab12Cd.tmp") +
                                 (dryRun ? " 是中断的转换留下的临时文件，试运行不删除"
                                         : " 是中断的转换留下的临时文件，已删除");
    EXPECT_THAT(result.log,
                ElementsAre(LogLine{LogKind::kInfo, leftover, ""},
                            LogLine{LogKind::kWarning, "错误: 文件D:\\s\\Envir\\msg.txt", ""},
                            LogLine{LogKind::kFailure,
                                    displayPath(tree / "Envir/ro.txt") + " 写入失败", "权限不够"}));
    EXPECT_EQ(result.counts.checked, 4u);
    EXPECT_EQ(result.counts.converted, 2u);
    EXPECT_EQ(result.counts.failed, 1u);
    EXPECT_EQ(result.counts.warnings, 1u);
  }
}

TEST_F(RunTest, DryRunDecidesWhatARealRunDoesAndChangesNothing) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/a.txt.bak1", "older");
  file("Envir/a.txt.bak3", "gap above 2 is not filled");
  file("Envir/sub/b.txt", "DelMonHp 2");
  file("Envir/sub/b.txt.bak1", "one");  // b's numbering ignores a's backups
  file("Envir/ro.txt", "DelMonHp 3");
  makeReadOnly(dir / "Envir/ro.txt");
  file("Envir/plain.txt", "nothing");
  file("Envir/msg.txt", "MSG\r\nDelMonHp 4");
  makeDirectory(dir / "Envir/empty");

  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup);
    const std::vector<std::string> before = treeSnapshot(dir.path());
    const RunResult dry = run({.backup = backup, .serverDir = "D:\\s", .dryRun = true});
    EXPECT_EQ(treeSnapshot(dir.path()), before);
    ASSERT_EQ(dry.rows.size(), 3u);
    EXPECT_EQ(dry.rows[0].backup, backup ? dir / "Envir/a.txt.bak2" : "");
    EXPECT_EQ(dry.rows[2].backup, backup ? dir / "Envir/sub/b.txt.bak2" : "");

    // The real run on the same tree takes the same decisions.
    TempDir copy;
    test::copyTree(dir.path(), copy.path());
    RunOptions options(Dialect::kEsp);
    options.directory = copy.path();
    options.backup = backup;
    options.serverDir = "D:\\s";
    options.converterFactory = [this](Dialect, MessageSink sink) {
      return std::make_unique<FakeConverter>(std::move(sink), &paths);
    };
    const RunResult real = runConversion(options);
    auto relative = [](const RunResult& r, const std::string& base) {
      std::vector<std::string> out;
      for (const auto& row : r.rows) {
        out.push_back(row.file.substr(base.size()) + "|" +
                      (row.backup.empty() ? "" : row.backup.substr(base.size())));
      }
      for (const std::string& line : test::logTexts(r.log)) {
        out.push_back(line.find(base) == 0 ? line.substr(base.size()) : line);
      }
      out.emplace_back(statusCaption(r.outcome));
      return out;
    };
    EXPECT_EQ(relative(dry, dir.path()), relative(real, copy.path()));
    const std::string sep(1, kPathSeparator);
    EXPECT_THAT(relative(dry, dir.path()),
                ::testing::Contains(sep + "Envir" + sep + "ro.txt 写入失败"));
  }
}

// Records the listener's calls in order.
class Recorder : public RunListener {
 public:
  bool wantsContent() const override { return true; }
  void onRow(const RunRow& row, std::string_view before, std::string_view after) override {
    calls.push_back("row " + row.file + " [" + std::string(before) + "] [" + std::string(after) +
                    "] backup " + row.backup);
  }
  std::vector<std::string> calls;
};

// A dry run goes the real run's way, through a writer that writes nothing: the
// listener hears the same, the backup named is the one a real run takes next.
TEST_F(RunTest, ListenerSeesEachWrittenFileWithItsBytesOnceInDryAndRealRuns) {
  file("Envir/a.txt", "DelMonHp 1\r\nrest");
  file("Envir/ro.txt", "DelMonHp 3");
  ASSERT_EQ(::chmod((dir / "Envir/ro.txt").c_str(), 0444), 0);
  for (bool dryRun : {true, false}) {
    Recorder recorder;
    const RunResult result = run({.backup = true, .dryRun = dryRun, .listener = &recorder});
    // The read-only file is not written, so it is neither shown nor listed.
    EXPECT_THAT(recorder.calls,
                ElementsAre("row " + (dir / "Envir/a.txt") +
                            " [DelMonHp 1\r\nrest] [QXDelMonHp 1 \r\nrest\r\n] backup " +
                            (dir / "Envir/a.txt.bak1")));
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].written.has_value(), !dryRun) << "a dry run sums nothing";
    EXPECT_EQ(result.counts.failed, 1u);
  }
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp 1 \r\nrest\r\n");
}

// Asks the run to stop as it comes to the script numbered `at` (from 1).
class StopAt : public RunListener {
 public:
  explicit StopAt(uint64_t at) : at_(at) {}
  void onProgress(const RunProgress& progress) override {
    if (progress.filesVisited == at_) stop.store(true);
  }
  std::atomic<bool> stop{false};

 private:
  uint64_t at_;
};

TEST_F(RunTest, StopFinishesTheScriptItIsOnAndLeavesTheRestWhole) {
  for (int i = 0; i < 6; ++i) file("Envir/s" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  const auto before = treeSnapshot(dir.path());
  StopAt stopAt(3);
  const RunResult result = run({.backup = true, .listener = &stopAt, .stop = &stopAt.stop});
  EXPECT_EQ(result.outcome, RunOutcome::kStopped);
  EXPECT_EQ(statusCaption(result.outcome), kStatusStopped);
  EXPECT_EQ(result.counts.checked, 3u);
  ASSERT_EQ(result.rows.size(), 3u);
  ASSERT_FALSE(result.log.empty());
  EXPECT_EQ(result.log.back().text, kStatusStopped);
  // The three it came to are converted, each with its backup; the rest are
  // as they were, with no backup, and nothing else is left in the tree.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Envir/s" + std::to_string(i) + ".txt";
    EXPECT_EQ(content(name), i < 3 ? "QXDelMonHp 1 \r\n" : "DelMonHp 1\r\n") << name;
    EXPECT_EQ(fileExists(dir / (name + ".bak1")), i < 3) << name;
  }
  EXPECT_EQ(treeSnapshot(dir.path()).size(), before.size() + 3);

  // Stopped before it began: nothing is done, and no Envir folder is missed.
  std::atomic<bool> stopNow{true};
  const RunResult none = run({.backup = true, .stop = &stopNow});
  EXPECT_EQ(none.outcome, RunOutcome::kStopped);
  EXPECT_TRUE(none.rows.empty());
  ASSERT_EQ(none.log.size(), 1u);
  EXPECT_EQ(none.log[0].text, kStatusStopped);
}

}  // namespace
}  // namespace qx
