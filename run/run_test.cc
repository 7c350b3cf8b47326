#include "run/run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "convert/rules.h"
#include "run/keywords.h"
#include "text/encoding.h"
#include "text/platform.h"
#include "text/test_support.h"

namespace qx {
namespace {

using ::testing::ElementsAre;
using testing::readBytes;
using testing::TempDir;
using testing::treeSnapshot;
using testing::writeBytes;

// Stands in for a dialect's rules: renames "DelMonHp " (an ESP keyword) with
// the QX guard, logs a message for a line "MSG", and records each file's path.
class FakeConverter : public Converter {
 public:
  FakeConverter(MessageSink sink, std::vector<Text>* paths)
      : Converter(std::move(sink)), paths_(paths) {}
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
    return source;
  }

 private:
  std::vector<Text>* paths_;
};

class RunTest : public ::testing::Test {
 protected:
  RunResult run(bool backup = false, std::optional<std::string> serverDir = std::nullopt,
                bool dryRun = false, RunListener* listener = nullptr) {
    RunOptions options;
    options.directory = dir.path();
    options.dialect = Dialect::kEsp;
    options.backup = backup;
    options.dryRun = dryRun;
    options.serverDir = std::move(serverDir);
    options.converterFactory = [this](Dialect, MessageSink sink) {
      return std::make_unique<FakeConverter>(std::move(sink), &paths);
    };
    return runConversion(options, listener);
  }
  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  std::string content(const std::string& relative) { return *gbkToUtf8(readBytes(dir / relative)); }

  TempDir dir;
  std::vector<Text> paths;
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
  EXPECT_TRUE(result.envirFound);
  EXPECT_EQ(result.status, kStatusDone);
  EXPECT_TRUE(result.log.empty());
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
  const RunResult result = run(true);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].backup, dir / "Envir/a.txt.bak3");
  EXPECT_EQ(readBytes(dir / "Envir/a.txt.bak3"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Envir/a.txt.bak1"), "one");
  EXPECT_EQ(content("Envir/a.txt"), "QXDelMonHp 1 \r\n");

  // Without backups nothing new is created.
  file("Envir/b.txt", "DelMonHp 1");
  const RunResult plain = run(false);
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
  RunOptions options;
  options.directory = dir.path();
  options.dialect = Dialect::kEsp;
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
  file("Envir/B.txt", "DelMonHp 1");
  file("Envir/a/z.txt", "DelMonHp 1");
  const RunResult result = run();
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(row.file.substr(dir.path().size()));
  EXPECT_THAT(files, ElementsAre("/Envir/B.txt", "/Envir/a/z.txt", "/Envir/a.txt", "/Envir/b.txt"));
}

TEST_F(RunTest, ReportsWhenNoEnvirFolderIsMet) {
  file("Server/a.txt", "DelMonHp 1");
  std::filesystem::create_directories(dir / "Server/Envir");  // empty: sets nothing
  const RunResult result = run();
  EXPECT_FALSE(result.envirFound);
  EXPECT_THAT(result.log, ElementsAre("没有找到 Envir 文件夹"));
  EXPECT_EQ(result.status, kStatusDone);
  EXPECT_EQ(readBytes(dir / "Server/a.txt"), "DelMonHp 1");
}

TEST(RunStartTest, EmptyDirectoryOrNoDialectWalksNothing) {
  RunOptions options;
  options.dialect = Dialect::kEsp;
  const RunResult empty = runConversion(options);
  EXPECT_THAT(empty.log, ElementsAre("没有找到 Envir 文件夹"));
  EXPECT_EQ(empty.status, "");

  options.directory = "/";
  options.dialect.reset();
  const RunResult noDialect = runConversion(options);
  EXPECT_THAT(noDialect.log, ElementsAre("请选择脚本类型"));
  EXPECT_EQ(noDialect.status, "");
}

TEST_F(RunTest, FileWithNulByteIsLeftAlone) {
  const std::string bytes("DelMonHp 1\r\n\0tail", 17);
  writeBytes(dir / "Envir/a.txt", bytes);
  const RunResult result = run(true);
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(result.log, ElementsAre(dir / "Envir/a.txt 含有空字节，未转换"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), bytes);
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(RunTest, ReadOnlyFileIsNotWrittenAndItsBackupIsRemoved) {
  file("Envir/a.txt", "DelMonHp 1");
  ASSERT_EQ(::chmod((dir / "Envir/a.txt").c_str(), 0444), 0);
  const RunResult result = run(true);
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(result.log, ElementsAre(dir / "Envir/a.txt 写入失败"));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp 1");
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
}

TEST_F(RunTest, FailedBackupLeavesFileUntouched) {
  // A name of the longest length the file system takes: its backup name is too long.
  const std::string name = std::string(251, 'n') + ".txt";
  file("Envir/" + name, "DelMonHp 1");
  file("Envir/ok.txt", "DelMonHp 1");
  const RunResult result = run(true);
  EXPECT_THAT(result.log, ElementsAre(dir / ("Envir/" + name + " 备份失败")));
  EXPECT_EQ(readBytes(dir / ("Envir/" + name)), "DelMonHp 1");
  ASSERT_EQ(result.rows.size(), 1u);  // the run goes on with the next file
  EXPECT_EQ(result.rows[0].file, dir / "Envir/ok.txt");
}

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
  EXPECT_THAT(files, ElementsAre("/Envir/.dot.txt", "/Envir/link.txt", "/Envir/ro/a.txt"));
  EXPECT_EQ(readBytes(dir / "Envir/.hidden/a.txt"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
  EXPECT_TRUE(isLink(dir / "Envir/link.txt"));
  EXPECT_EQ(readBytes(dir / "Outside/target.txt"), "QXDelMonHp 1 \r\n");
}

TEST_F(RunTest, FilePathIsTheServersViewInGbk) {
  file("Envir/脚本/商人.txt", "DelMonHp 1");
  run();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(gbkToUtf8(paths[0]), windowsPathOf(dir / "Envir/脚本/商人.txt"));
  EXPECT_EQ(paths[0].substr(0, 3), "Z:\\");

  file("Envir/脚本/商人.txt", "DelMonHp 1");
  paths.clear();
  run(false, "D:\\服务端\\");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(gbkToUtf8(paths[0]), "D:\\服务端\\Envir\\脚本\\商人.txt");
}

TEST_F(RunTest, PathWithoutGbkFormIsSkippedWithMessage) {
  file("Envir/\xF0\x9F\x98\x80.txt", "DelMonHp 1");
  const RunResult result = run();
  EXPECT_TRUE(result.rows.empty());
  EXPECT_THAT(result.log,
              ElementsAre(dir / "Envir/\xF0\x9F\x98\x80.txt 路径无法用 GBK 表示，未转换"));
}

TEST_F(RunTest, ConverterMessagesReachTheLogInUtf8) {
  file("Envir/a.txt", "MSG\r\nDelMonHp 1");
  const RunResult result = run(false, "D:\\s");
  EXPECT_THAT(result.log, ElementsAre("错误: 文件D:\\s\\Envir\\a.txt"));
}

TEST_F(RunTest, DryRunDecidesWhatARealRunDoesAndChangesNothing) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  file("Envir/a.txt.bak1", "older");
  file("Envir/a.txt.bak3", "gap above 2 is not filled");
  file("Envir/sub/b.txt", "DelMonHp 2");
  file("Envir/sub/b.txt.bak1", "one");  // b's numbering ignores a's backups
  file("Envir/ro.txt", "DelMonHp 3");
  ASSERT_EQ(::chmod((dir / "Envir/ro.txt").c_str(), 0444), 0);
  file("Envir/plain.txt", "nothing");
  file("Envir/msg.txt", "MSG\r\nDelMonHp 4");
  std::filesystem::create_directories(dir / "Envir/empty");

  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup);
    const std::vector<std::string> before = treeSnapshot(dir.path());
    const RunResult dry = run(backup, "D:\\s", true);
    EXPECT_EQ(treeSnapshot(dir.path()), before);
    ASSERT_EQ(dry.rows.size(), 3u);
    EXPECT_EQ(dry.rows[0].backup, backup ? dir / "Envir/a.txt.bak2" : "");
    EXPECT_EQ(dry.rows[2].backup, backup ? dir / "Envir/sub/b.txt.bak2" : "");

    // The real run on the same tree takes the same decisions.
    TempDir copy;
    std::filesystem::copy(dir.path(), copy.path(), std::filesystem::copy_options::recursive);
    RunOptions options;
    options.directory = copy.path();
    options.dialect = Dialect::kEsp;
    options.backup = backup;
    options.serverDir = "D:\\s";
    options.converterFactory = [this](Dialect, MessageSink sink) {
      return std::make_unique<FakeConverter>(std::move(sink), &paths);
    };
    const RunResult real = runConversion(options);
    auto relative = [](const RunResult& r, const std::string& root) {
      std::vector<std::string> out;
      for (const auto& row : r.rows) {
        out.push_back(row.file.substr(root.size()) + "|" +
                      (row.backup.empty() ? "" : row.backup.substr(root.size())));
      }
      for (const auto& line : r.log) {
        out.push_back(line.find(root) == 0 ? line.substr(root.size()) : line);
      }
      out.push_back(r.status);
      return out;
    };
    EXPECT_EQ(relative(dry, dir.path()), relative(real, copy.path()));
    EXPECT_THAT(relative(dry, dir.path()), ::testing::Contains("/Envir/ro.txt 写入失败"));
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
    run(false, std::nullopt, dryRun, &recorder);
    // The read-only file is not written, so it is neither shown nor listed.
    EXPECT_THAT(recorder.calls, ElementsAre("converted " + (dir / "Envir/a.txt") +
                                                " [DelMonHp 1\r\nrest] [QXDelMonHp 1 \r\nrest\r\n]",
                                            "row " + (dir / "Envir/a.txt")));
  }
}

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
// thread with a small stack: a walk that recursed once per level would
// overflow it. What lies beyond the limit is reported, not silently skipped.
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
  onSmallStack(256 * 1024, [&] { result = run(true); });

  // Paths shown with the deep folder as "<deep>", so that a failure stays readable.
  auto shown = [&](std::string text) {
    for (size_t at; (at = text.find(deep)) != std::string::npos;)
      text.replace(at, deep.size(), "<deep>");
    return text;
  };
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(shown(row.file));
  EXPECT_THAT(files, ElementsAre(dir / "Envir/b.txt", "<deep>/a.txt"));
  EXPECT_EQ(content(deep.substr(dir.path().size() + 1) + "/a.txt"), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(readBytes(deep + "/a.txt.bak1"), "DelMonHp 1");
  std::vector<std::string> log;
  for (const auto& line : result.log) log.push_back(shown(line));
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

TEST_F(RunTest, LeftoverTemporaryFilesAreRemovedNeverConverted) {
  file("Envir/a.txt", "DelMonHp 1");
  file("Envir/.qxconvert-Ab12Cd.tmp", "DelMonHp 1, cut sho");
  file("Envir/.qxconvert-Ab12Cd.tmp.txt", "DelMonHp 1");  // a script, whatever its name
  file("Envir/.qxconvert-x.tmp", "not ours");
  file("Other/.qxconvert-Ab12Cd.tmp", "not where a run writes");

  const RunResult dry = run(false, std::nullopt, true);
  EXPECT_THAT(
      dry.log,
      ElementsAre(dir / "Envir/.qxconvert-Ab12Cd.tmp 是中断的转换留下的临时文件，试运行不删除"));
  EXPECT_TRUE(fileExists(dir / "Envir/.qxconvert-Ab12Cd.tmp"));

  const RunResult real = run();
  EXPECT_THAT(real.log,
              ElementsAre(dir / "Envir/.qxconvert-Ab12Cd.tmp 是中断的转换留下的临时文件，已删除"));
  std::vector<std::string> files;
  for (const auto& row : real.rows) files.push_back(row.file.substr(dir.path().size()));
  EXPECT_THAT(files, ElementsAre("/Envir/.qxconvert-Ab12Cd.tmp.txt", "/Envir/a.txt"));
  EXPECT_FALSE(fileExists(dir / "Envir/.qxconvert-Ab12Cd.tmp"));
  EXPECT_EQ(readBytes(dir / "Envir/.qxconvert-x.tmp"), "not ours");
  EXPECT_EQ(readBytes(dir / "Other/.qxconvert-Ab12Cd.tmp"), "not where a run writes");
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
