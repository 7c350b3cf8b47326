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
#include "testing/test_support.h"

namespace qx {
namespace {

using test::isLink;
using test::makeDirectory;
using test::makeReadOnly;
using test::readBytes;
using test::removeAll;
using test::TempDir;
using test::treeSnapshot;
using test::writeBytes;
using ::testing::ElementsAre;

// Stands in for a dialect's rules: renames "DelMonHp " (an ESP keyword) with
// the QX guard, logs a message for a line "MSG", and records each file's path.
class FakeConverter : public Converter {
 public:
  FakeConverter(MessageSink sink, std::vector<Text>* paths,
                const std::function<void()>* read = nullptr)
      : Converter(std::move(sink)), paths_(paths), read_(read) {}
  const RuleTable& rules() const override {
    static const RuleTable kRules({renameStep("rename", "DelMonHp ", "QXDelMonHp ", kQxGuard),
                                   {"message", {}, [](Converter& c) {
                                      for (const Text& line : c.lines()) {
                                        if (line == "MSG")
                                          c.emit(gbk("错误: 文件") + c.filePath() + "\r\n");
                                      }
                                      return false;
                                    }}});
    return kRules;
  }

 protected:
  Text prepare(Text source) const override {
    paths_->push_back(filePath());
    if (read_ != nullptr && *read_) (*read_)();
    return source;
  }

 private:
  std::vector<Text>* paths_;
  const std::function<void()>* read_;
};

// How a test runs: the run's own options, and who listens.
struct How {
  bool backup = false;
  std::optional<std::string> serverDir = std::nullopt;
  bool dryRun = false;
  RunListener* listener = nullptr;
  const std::atomic<bool>* stop = nullptr;
  std::function<void(const std::string& path)> beforeOpen = nullptr;
};

class RunTest : public ::testing::Test {
 protected:
  RunResult run(How how = {}) {
    RunOptions options(Dialect::kEsp);
    options.directory = root.empty() ? dir.path() : root;
    options.backup = how.backup;
    options.dryRun = how.dryRun;
    options.serverDir = std::move(how.serverDir);
    options.stop = how.stop;
    options.beforeOpen = std::move(how.beforeOpen);
    options.converterFactory = [this](Dialect, MessageSink sink) {
      return std::make_unique<FakeConverter>(std::move(sink), &paths, &afterRead);
    };
    return runConversion(options, how.listener);
  }
  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  std::string content(const std::string& relative) { return *gbkToUtf8(readBytes(dir / relative)); }

  TempDir dir;
  std::string root;  // the chosen directory when not dir itself
  std::vector<Text> paths;
  // Called once a script was read, before it is written.
  std::function<void()> afterRead;
};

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
    void onRow(const RunRow& row) override { told.push_back("row " + row.file); }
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
  void onConverted(const RunRow& row, std::string_view before, std::string_view after) override {
    calls.push_back("converted " + row.file + " [" + std::string(before) + "] [" +
                    std::string(after) + "]");
  }
  void onRow(const RunRow& row) override { calls.push_back("row " + row.file); }
  std::vector<std::string> calls;
};

TEST_F(RunTest, ListenerSeesTheBytesOfEachWrittenFileBeforeItsRow) {
  file("Envir/a.txt", "DelMonHp 1\r\nrest");
  file("Envir/ro.txt", "DelMonHp 3");
  ASSERT_EQ(::chmod((dir / "Envir/ro.txt").c_str(), 0444), 0);
  for (bool dryRun : {true, false}) {
    Recorder recorder;
    run({.dryRun = dryRun, .listener = &recorder});
    // The read-only file is not written, so it is neither shown nor listed.
    EXPECT_THAT(recorder.calls, ElementsAre("converted " + (dir / "Envir/a.txt") +
                                                " [DelMonHp 1\r\nrest] [QXDelMonHp 1 \r\nrest\r\n]",
                                            "row " + (dir / "Envir/a.txt")));
  }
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

#ifdef _WIN32
using test::setAttributeBits;

TEST_F(RunTest, WindowsDirectoriesEnteredByTheirAttributesAndEveryFileSeen) {
  const struct {
    const char* name;
    DWORD bits;
    bool entered;
  } dirs[] = {
      {"plain", 0, true},
      {"archive", FILE_ATTRIBUTE_ARCHIVE, true},
      {"readonly", FILE_ATTRIBUTE_READONLY, true},
      {"hidden", FILE_ATTRIBUTE_HIDDEN, false},
      {"system", FILE_ATTRIBUTE_SYSTEM, false},
      {"hiddenarchive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false},
  };
  std::vector<std::string> expected;
  for (const auto& d : dirs) {
    const std::string script = std::string("Envir/") + d.name + "/a.txt";
    file(script, "DelMonHp 1");
    const std::string folder = dir / (std::string("Envir/") + d.name);
    setAttributeBits(folder, d.bits);
    if (d.entered) {
      expected.push_back(script);
    } else {
      // Hidden and system bits are what keeps a directory out; they must hold.
      ASSERT_NE(fileAttributes(folder) & (kAttrHidden | kAttrSystem), 0) << d.name;
    }
  }
  // Files are seen whatever their bits, a cleared archive bit included.
  file("Envir/cleared.txt", "DelMonHp 1");
  setAttributeBits(dir / "Envir/cleared.txt", 0);
  file("Envir/hidden.txt", "DelMonHp 1");
  ASSERT_TRUE(
      setAttributeBits(dir / "Envir/hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  expected.push_back("Envir/cleared.txt");
  expected.push_back("Envir/hidden.txt");
  std::sort(expected.begin(), expected.end());

  const RunResult result = run({.backup = true});
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(dir.relative(row.file));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(result.log.empty());
  EXPECT_EQ(readBytes(dir / "Envir/hidden/a.txt"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Envir/system/a.txt"), "DelMonHp 1");
  // The rewritten hidden file stays hidden; its backup is hidden like it.
  EXPECT_EQ(fileAttributes(dir / "Envir/hidden.txt"), kAttrHidden | kAttrArchive);
  EXPECT_EQ(fileAttributes(dir / "Envir/hidden.txt.bak1"), kAttrHidden | kAttrArchive);
}

TEST_F(RunTest, WindowsLinkedDirectoryIsNotEntered) {
  file("Outside/a.txt", "DelMonHp 1");
  makeDirectory(dir / "Envir");
  const std::wstring link = L"\\\\?\\" + *gbkToWide(dir / "Envir/linkdir");
  const std::wstring target = L"\\\\?\\" + *gbkToWide(dir / "Outside");
  CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2);
  if (!isLink(dir / "Envir/linkdir")) {
    GTEST_SKIP() << "this system does not let the test create symbolic links";
  }
  const RunResult result = run();
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
}

// A script that is a link (a reparse point) is reported and left alone, and
// the file it points to outside the tree keeps its bytes.
TEST_F(RunTest, WindowsLinkedScriptIsReportedAndLeftAlone) {
  file("Outside/a.txt", "DelMonHp 1");
  file("Envir/b.txt", "DelMonHp 2");
  const std::wstring link = L"\\\\?\\" + *gbkToWide(dir / "Envir/link.txt");
  const std::wstring target = L"\\\\?\\" + *gbkToWide(dir / "Outside/a.txt");
  CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2);
  if (!isLink(dir / "Envir/link.txt")) {
    GTEST_SKIP() << "this system does not let the test create symbolic links";
  }
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, dir / "Envir/b.txt");
  EXPECT_THAT(test::logTexts(result.log), ElementsAre(dir / "Envir/link.txt 是链接，未转换"));
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
  EXPECT_FALSE(fileExists(dir / "Envir/link.txt.bak1"));
}

TEST_F(RunTest, WindowsNamesOutsideGbkAreReported) {
  file("Envir/a.txt", "DelMonHp 1");
  const std::wstring envir = L"\\\\?\\" + *gbkToWide(dir / "Envir");
  for (const std::wstring name : {L"\\\U0001F600.txt", L"\\\U0001F600.dat"}) {
    HANDLE h = CreateFileW((envir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  ASSERT_TRUE(CreateDirectoryW((envir + L"\\\uD55C\uAD6D").c_str(), nullptr));

  const RunResult result = run();
  ASSERT_EQ(result.rows.size(), 1u);
  const std::string prefix = displayPath(dir / "Envir") + "\\";
  // Only what would have been walked or converted is worth a message.
  EXPECT_THAT(
      test::logTexts(result.log),
      ::testing::UnorderedElementsAre(prefix + "한국 路径无法用 GBK 表示，未进入",
                                      prefix + "\xF0\x9F\x98\x80.txt 路径无法用 GBK 表示，未转换"));
}

TEST_F(RunTest, WindowsPathsLongerThan260Characters) {
  std::string relative = "Envir";
  for (int i = 0; i < 6; ++i)
    relative += "/" + std::string(40, static_cast<char>('a' + i)) + "脚本";
  relative += "/商人.txt";
  file(relative, "DelMonHp 1");
  ASSERT_GT((dir / relative).size(), 300u);
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, dir / relative);
  EXPECT_EQ(content(relative), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(readBytes(dir / (relative + ".bak1")), "DelMonHp 1");
  EXPECT_EQ(paths[0], dir / relative);
}

// A drive whose root a test may fill: a free letter mapped to a temporary
// folder, or else (under Wine, which cannot map one from inside) the scratch
// drive named by QX_TEST_SCRATCH_DRIVE. Empties what it was given when done.
class ScratchDrive {
 public:
  ScratchDrive() {
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'M' && root_.empty(); --letter) {
      if (used & (1u << (letter - L'A'))) continue;
      const std::wstring device = std::wstring(1, letter) + L":";
      const std::wstring folder = *gbkToWide(folder_.path());
      if (!DefineDosDeviceW(0, device.c_str(), folder.c_str())) continue;
      writeBytes(folder_ / "probe", "");
      if (fileExists(std::string(1, static_cast<char>(letter)) + ":\\probe")) {
        mapped_ = device;
        removeFile(folder_ / "probe");
        root_ = std::string(1, static_cast<char>(letter)) + ":\\";
      } else {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device.c_str(),
                         folder.c_str());
      }
    }
    const char* scratch = std::getenv("QX_TEST_SCRATCH_DRIVE");
    if (root_.empty() && scratch != nullptr && fileAttributes(std::string(scratch) + "\\") != -1) {
      root_ = std::string(scratch) + "\\";
      clear();
    }
  }
  ~ScratchDrive() {
    if (!mapped_.empty()) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped_.c_str(),
                       gbkToWide(folder_.path())->c_str());
    } else if (!root_.empty()) {
      clear();
    }
  }
  // "X:\", or empty when there is no drive to use.
  const std::string& root() const { return root_; }

 private:
  // Removes what the test below puts on the drive.
  void clear() {
    removeAll(root_ + "Envir");
    removeAll(root_ + "Other");
  }

  TempDir folder_;
  std::wstring mapped_;
  std::string root_;
};

TEST_F(RunTest, WindowsDriveRootIsWalkedWithItsSeparator) {
  ScratchDrive drive;
  if (drive.root().empty()) GTEST_SKIP() << "no drive letter to map for the test";
  const std::string d = drive.root();  // such as "Q:\", as the folder dialog returns it
  writeBytes(d + "Envir\\a.txt", "DelMonHp 1");
  writeBytes(d + "Other\\b.txt", "DelMonHp 1");

  root = d;
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, d + "Envir\\a.txt");
  EXPECT_EQ(result.rows[0].backup, d + "Envir\\a.txt.bak1");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], d + "Envir\\a.txt");
  EXPECT_EQ(readBytes(d + "Other\\b.txt"), "DelMonHp 1");

  writeBytes(d + "Envir\\a.txt", "DelMonHp 1");
  paths.clear();
  run({.serverDir = "D:\\"});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "D:\\Envir\\a.txt");
}
#endif

TEST(WindowsPathTest, RecognisesDriveAndShareForms) {
  for (const char* good : {"D:", "D:\\", "d:\\服务端", "\\\\server\\share"}) {
    EXPECT_TRUE(isWindowsPath(good)) << good;
  }
  for (const char* bad : {"", "/srv", "D", "D:/x", "DD:\\", "\\\\", "\\x"}) {
    EXPECT_FALSE(isWindowsPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace qx
