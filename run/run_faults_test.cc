// A run under file-system faults made real: a full file system, folders that
// turn unreadable while the run goes on, scripts changed by someone else
// between their read and their write, backups that cannot be created. Each
// must end in a clear log line, with every script and backup whole, and the
// run going on with the next file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/test_util.h"
#include "platform/files.h"
#include "run/log_test_util.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::PermissionsEnforced;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;

// Called with a script's native path after the run has read it and before
// the script is converted (and so before its backup and its write).
using Meddler = std::function<void(const std::string&)>;

// The renaming rules, calling a meddler first. The run hands a converter the
// path the game server sees ("Z:" and the native path with "\"); the paths of
// these tests are ASCII, so it maps straight back.
class MeddledConverter : public test::TableConverter {
 public:
  MeddledConverter(MessageSink sink, Meddler meddler)
      : TableConverter(test::renamingRules(), std::move(sink)), meddler_(std::move(meddler)) {}

 protected:
  Text prepare(Text source) const override {
    std::string path = filePath().substr(2);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (meddler_) meddler_(path);
    return source;
  }

 private:
  Meddler meddler_;
};

// How a test runs: with backups or not, who meddles, who listens.
struct How {
  bool backup = false;
  Meddler meddler = {};
  RunListener* listener = nullptr;
};

RunResult runOver(const std::string& root, How how) {
  RunOptions options(Dialect::kEsp);
  options.directory = root;
  options.backup = how.backup;
  options.converterFactory = [meddler = std::move(how.meddler)](Dialect, MessageSink sink) {
    return std::make_unique<MeddledConverter>(std::move(sink), meddler);
  };
  return runConversion(options, how.listener);
}

// Every entry below root as a path relative to it, sorted: shows that nothing
// was left behind (temporary files, backups of files that were not written).
std::vector<std::string> entries(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(entry.path().string().substr(root.size() + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> convertedFiles(const RunResult& result, const std::string& root) {
  std::vector<std::string> out;
  for (const RunRow& row : result.rows) out.push_back(row.file.substr(root.size() + 1));
  return out;
}

struct ChangeCase {
  const char* name;
  Meddler change;                  // what someone else does to Envir/a.txt
  std::optional<std::string> now;  // its bytes afterwards; nullopt: gone
};

// Between the read and the write, another program removes, replaces or
// rewrites the script. Writing the conversion of what was read would throw
// that work away (or bring a removed file back); the run leaves the file as
// the other program left it.
TEST(RunFaultsTest, ScriptChangedBetweenReadAndWriteIsLeftAsItNowIs) {
  const ChangeCase cases[] = {
      {"removed", [](const std::string& p) { ASSERT_TRUE(removeFile(p)); }, std::nullopt},
      {"replaced",
       [](const std::string& p) {
         writeBytes(p + ".new", "DelMonHp new file");
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       "DelMonHp new file"},
      {"rewritten in place", [](const std::string& p) { writeBytes(p, "DelMonHp 1 edited"); },
       "DelMonHp 1 edited"},
      {"same size, later time",
       [](const std::string& p) {
         writeBytes(p, "DelMonHp 9");
         const timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       "DelMonHp 9"},
  };
  for (const ChangeCase& c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backup ? ", with backup" : ""));
      TempDir dir;
      writeBytes(dir / "Envir/a.txt", "DelMonHp 1");
      writeBytes(dir / "Envir/b.txt", "DelMonHp 2");
      const std::string a = dir / "Envir/a.txt";
      const RunResult result =
          runOver(dir.path(), {.backup = backup, .meddler = [&](const std::string& path) {
                                 if (path == a) c.change(path);
                               }});
      EXPECT_THAT(test::logTexts(result.log), ElementsAre(a + " 在转换期间被改动或删除，未写入"));
      EXPECT_THAT(convertedFiles(result, dir.path()), ElementsAre("Envir/b.txt"));
      if (c.now) {
        EXPECT_EQ(readBytes(a), *c.now);
      } else {
        EXPECT_FALSE(fileExists(a));
      }
      const std::vector<std::string> left =
          backup
              ? std::vector<std::string>{"Envir", "Envir/a.txt", "Envir/b.txt", "Envir/b.txt.bak1"}
              : std::vector<std::string>{"Envir", "Envir/a.txt", "Envir/b.txt"};
      std::vector<std::string> expected = left;
      if (!c.now) expected.erase(std::find(expected.begin(), expected.end(), "Envir/a.txt"));
      EXPECT_EQ(entries(dir.path()), expected);
    }
  }
}

// A tmpfs of a given size mounted for the life of the object; needs root (or
// the right to mount), else the test is skipped.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    fs::create_directories(path);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// A script with the keyword on its first line, `bytes` long.
std::string bigScript(size_t bytes) {
  std::string text = "DelMonHp 1\r\n";
  while (text.size() < bytes) text += "plain line of a long script\r\n";
  return text;
}

// On a file system without room for the new copy of a large script, the
// script (and its backup, when one is asked for) cannot be written: it keeps
// its bytes, no partial copy is left, and the small scripts after it still fit.
// Each failure says why, as the system told it.
TEST(RunFaultsTest, FullFileSystemLeavesEveryScriptWhole) {
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    TempDir dir;
    const std::string root = dir / "mnt";
    SmallFileSystem small(root, "512k");
    if (!small.mounted()) GTEST_SKIP() << small.why();
    const std::string big = bigScript(300 * 1024);
    writeBytes(root + "/Envir/a.txt", big);
    writeBytes(root + "/Envir/b.txt", "DelMonHp 2");
    writeBytes(root + "/Envir/c.txt", "DelMonHp 3");

    const RunResult result = runOver(root, {.backup = backup});
    EXPECT_THAT(test::logWithReasons(result.log),
                ElementsAre(root + (backup ? "/Envir/a.txt 备份失败: 磁盘已满"
                                           : "/Envir/a.txt 写入失败: 磁盘已满")));
    EXPECT_EQ(result.log.at(0).kind, LogKind::kFailure);
    EXPECT_EQ(result.counts.failed, 1u);
    EXPECT_EQ(result.counts.converted, 2u);
    EXPECT_EQ(readBytes(root + "/Envir/a.txt"), big);
    EXPECT_THAT(convertedFiles(result, root), ElementsAre("Envir/b.txt", "Envir/c.txt"));
    EXPECT_EQ(readBytes(root + "/Envir/b.txt"), "QXDelMonHp 2 \r\n");
    const std::vector<std::string> expected =
        backup ? std::vector<std::string>{"Envir",       "Envir/a.txt",
                                          "Envir/b.txt", "Envir/b.txt.bak1",
                                          "Envir/c.txt", "Envir/c.txt.bak1"}
               : std::vector<std::string>{"Envir", "Envir/a.txt", "Envir/b.txt", "Envir/c.txt"};
    EXPECT_EQ(entries(root), expected);

    // Filled to the last byte: nothing can be written at all.
    writeBytes(root + "/Envir/d.txt", "DelMonHp 4");
    {
      std::ofstream fill(root + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (fill.write(block.data(), block.size())) {
      }
    }
    const RunResult full = runOver(root, {.backup = backup});
    EXPECT_THAT(convertedFiles(full, root), ElementsAre());
    // a.txt and d.txt; b.txt and c.txt are converted already
    const std::string failed = backup ? " 备份失败: 磁盘已满" : " 写入失败: 磁盘已满";
    EXPECT_THAT(test::logWithReasons(full.log),
                ElementsAre(root + "/Envir/a.txt" + failed, root + "/Envir/d.txt" + failed));
    EXPECT_EQ(full.counts.failed, 2u);
    EXPECT_EQ(readBytes(root + "/Envir/a.txt"), big);
    EXPECT_EQ(readBytes(root + "/Envir/d.txt"), "DelMonHp 4");
    std::vector<std::string> withD = expected;
    withD.push_back("Envir/d.txt");
    withD.push_back("filler");
    std::sort(withD.begin(), withD.end());
    EXPECT_EQ(entries(root), withD);
  }
}

// Chmods a folder when the walk reaches a given point, as another program might.
class Chmodder : public RunListener {
 public:
  // Calls act the first time a progress report passes test.
  void when(std::function<bool(const RunProgress&)> test, std::function<void()> act) {
    actions_.push_back({std::move(test), std::move(act), false});
  }
  void onProgress(const RunProgress& progress) override {
    for (Action& a : actions_) {
      if (!a.done && a.test(progress)) {
        a.done = true;
        a.act();
      }
    }
  }

 private:
  struct Action {
    std::function<bool(const RunProgress&)> test;
    std::function<void()> act;
    bool done;
  };
  std::vector<Action> actions_;
};

// Folders that turn unreadable while the run goes on: one before the walk
// reaches it, one after its listing was read. Each unreadable thing is named
// in the log, nothing in them changes, and the run goes on.
TEST(RunFaultsTest, FoldersMadeUnreadableMidRunAreReported) {
  PermissionsEnforced enforced;
  if (!enforced.active()) GTEST_SKIP() << "cannot make permissions bind root";
  TempDir dir;
  writeBytes(dir / "Envir/a/x.txt", "DelMonHp 1");
  writeBytes(dir / "Envir/b/y.txt", "DelMonHp 2");
  writeBytes(dir / "Envir/c/z1.txt", "DelMonHp 3");
  writeBytes(dir / "Envir/c/z2.txt", "DelMonHp 4");
  writeBytes(dir / "Envir/d/w.txt", "DelMonHp 5");

  Chmodder chmodder;
  const std::string b = dir / "Envir/b";
  const std::string c = dir / "Envir/c";
  chmodder.when([&](const RunProgress& p) { return p.directory == dir / "Envir/a/"; },
                [&] { ASSERT_EQ(::chmod(b.c_str(), 0), 0); });
  // The first file of c was opened: c's listing is in hand. The open file
  // is read, but no longer written in a folder that cannot be searched.
  chmodder.when([&](const RunProgress& p) { return p.directory == c + "/" && p.filesVisited == 2; },
                [&] { ASSERT_EQ(::chmod(c.c_str(), 0600), 0); });
  const RunResult result = runOver(dir.path(), {.backup = true, .listener = &chmodder});
  ::chmod(b.c_str(), 0755);
  ::chmod(c.c_str(), 0755);

  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(b + "/ 无法打开目录", c + "/z1.txt 在转换期间被改动或删除，未写入",
                          c + "/z2.txt 无法访问，已跳过"));
  EXPECT_THAT(convertedFiles(result, dir.path()), ElementsAre("Envir/a/x.txt", "Envir/d/w.txt"));
  EXPECT_EQ(readBytes(dir / "Envir/b/y.txt"), "DelMonHp 2");
  EXPECT_EQ(readBytes(dir / "Envir/c/z1.txt"), "DelMonHp 3");
  EXPECT_EQ(readBytes(dir / "Envir/c/z2.txt"), "DelMonHp 4");
}

// A folder that may be listed but not searched: its names are known, yet no
// path through it leads anywhere. Each entry is named as out of reach, the
// scripts stay as they are, and the run goes on with the next folder.
TEST(RunFaultsTest, EntriesOfAFolderThatCannotBeSearchedAreReported) {
  PermissionsEnforced enforced;
  if (!enforced.active()) GTEST_SKIP() << "cannot make permissions bind root";
  TempDir dir;
  writeBytes(dir / "Envir/closed/a.txt", "DelMonHp 1");
  writeBytes(dir / "Envir/closed/sub/b.txt", "DelMonHp 2");
  writeBytes(dir / "Envir/open/c.txt", "DelMonHp 3");
  const std::string closed = dir / "Envir/closed";
  ASSERT_EQ(::chmod(closed.c_str(), 0644), 0);
  const RunResult result = runOver(dir.path(), {.backup = true});
  ::chmod(closed.c_str(), 0755);

  EXPECT_THAT(test::logTexts(result.log),
              ElementsAre(closed + "/a.txt 无法访问，已跳过", closed + "/sub 无法访问，已跳过"));
  EXPECT_THAT(convertedFiles(result, dir.path()), ElementsAre("Envir/open/c.txt"));
  EXPECT_EQ(readBytes(closed + "/a.txt"), "DelMonHp 1");
  EXPECT_EQ(readBytes(closed + "/sub/b.txt"), "DelMonHp 2");
}

// A backup that cannot be created (its folder takes no new files) keeps the
// script from being written; the run goes on with the next folder.
TEST(RunFaultsTest, BackupThatCannotBeCreatedLeavesTheScriptAlone) {
  PermissionsEnforced enforced;
  if (!enforced.active()) GTEST_SKIP() << "cannot make permissions bind root";
  TempDir dir;
  writeBytes(dir / "Envir/locked/a.txt", "DelMonHp 1");
  writeBytes(dir / "Envir/open/b.txt", "DelMonHp 2");
  const std::string locked = dir / "Envir/locked";
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const RunResult result = runOver(dir.path(), {.backup = true});
  ::chmod(locked.c_str(), 0755);

  EXPECT_THAT(test::logTexts(result.log), ElementsAre(locked + "/a.txt 备份失败"));
  EXPECT_EQ(readBytes(locked + "/a.txt"), "DelMonHp 1");
  EXPECT_THAT(convertedFiles(result, dir.path()), ElementsAre("Envir/open/b.txt"));
  EXPECT_THAT(entries(locked), ElementsAre("a.txt"));
}

// A replaced script keeps its owner, group and mode; its backup gets them
// too, but never the set-user-ID or set-group-ID bit. Only root may give a
// file to someone else.
TEST(RunFaultsTest, ScriptAndBackupKeepOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to another owner";
  TempDir dir;
  const std::string script = dir / "Envir/a.txt";
  writeBytes(script, "DelMonHp 1\r\n");
  ASSERT_EQ(::chown(script.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(script.c_str(), 06754), 0);
  const RunResult result = runOver(dir.path(), {.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  struct Expected {
    std::string path;
    mode_t mode;
  };
  for (const Expected& e : {Expected{script, 06754}, Expected{script + ".bak1", 0754}}) {
    SCOPED_TRACE(e.path);
    struct stat st;
    ASSERT_EQ(::stat(e.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, e.mode);
  }
  EXPECT_NE(readBytes(script), "DelMonHp 1\r\n");
}

}  // namespace
}  // namespace qx
