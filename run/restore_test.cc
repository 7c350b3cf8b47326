#include "run/restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "run/content_sum.h"
#include "run/restore_failure.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include "testing/test_support.h"

namespace qx {
namespace {

using test::makeReadOnly;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;

std::vector<std::string> texts(const RestoreResult& result) {
  std::vector<std::string> out;
  for (const LogLine& line : result.log) out.push_back(line.text);
  return out;
}

// A row as a run makes it: the script holds "new", its backup "old".
RunRow runRow(const TempDir& dir, const std::string& script, int number = 1) {
  const std::string file = dir / script;
  const std::string backup = file + ".bak" + std::to_string(number);
  writeBytes(file, "new");
  writeBytes(backup, "old");
  return {file, backup, contentSum("new"), contentSum("old")};
}

TEST(RestoreTest, OneRowCopiesBackupOverFileAndKeepsBackup) {
  TempDir dir;
  const RunRow row = runRow(dir, "Envir/a.txt");
#ifndef _WIN32
  // The script gets its backup's modification time back, and keeps its mode.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, row.backup.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::chmod(row.file.c_str(), 0640), 0);
#endif
  const RestoreResult result = restoreOne(row, {dir.path()});
  EXPECT_TRUE(result.ok);
  EXPECT_THAT(texts(result), ElementsAre("恢复完成"));
  EXPECT_EQ(result.log[0].kind, LogKind::kInfo);
  EXPECT_EQ(readBytes(row.file), "old");
  EXPECT_EQ(readBytes(row.backup), "old");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(row.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_THAT(test::listFiles(dir / "Envir"),
              ElementsAre(test::nativePath("a.txt"), test::nativePath("a.txt.bak1")));
}

// A file that holds its backup's bytes already (a script a stopped run never
// replaced) counts as restored without a copy, whatever its sums say; a link
// is still refused.
TEST(RestoreTest, FileThatHoldsItsBackupNeedsNoCopy) {
  TempDir dir;
  RunRow row = runRow(dir, "Envir/a.txt");
  writeBytes(row.file, "old");
  const auto stamp = fileStamp(row.file);
  const RestoreResult result = restoreAll({row}, {dir.path()});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_EQ(fileStamp(row.file), stamp);  // not written
#ifndef _WIN32
  writeBytes(dir / "target", "old");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "Envir/b.txt").c_str()), 0);
  writeBytes(dir / "Envir/b.txt.bak1", "old");
  EXPECT_EQ(restoreOne({dir / "Envir/b.txt", dir / "Envir/b.txt.bak1"}, {dir.path()}).reason,
            RestoreFailure::kLink);
#endif
}

TEST(RestoreTest, FailedSingleRestoreSaysNothing) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", "new");
  const std::string file = dir / "Envir/a.txt";
  for (const auto& [row, reason] :
       {std::pair{RunRow{file, ""}, RestoreFailure::kNoBackup},
        std::pair{RunRow{file, file + ".bak1"}, RestoreFailure::kBackupGone}}) {
    const RestoreResult result = restoreOne(row, {dir.path()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, reason);
    EXPECT_TRUE(result.log.empty());
  }
  EXPECT_EQ(readBytes(file), "new");
}

TEST(RestoreTest, AllRowsInOrderReportingEachFailure) {
  TempDir dir;
  const RunRow a = runRow(dir, "Envir/a.txt");
  writeBytes(dir / "Envir/b.txt", "new b");
  const RunRow c = runRow(dir, "Envir/c.txt");
  makeReadOnly(c.file);
  // Each row is told done, the failed ones too, once it is through.
  std::vector<size_t> progress;
  const RestoreResult result = restoreAll({a, {dir / "Envir/b.txt", ""}, c}, {dir.path()},
                                          [&](size_t done) { progress.push_back(done); });
  EXPECT_THAT(progress, ElementsAre(1u, 2u, 3u));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.copyFailures, 2u);
  EXPECT_THAT(texts(result), ElementsAre(displayPath(dir / "Envir/b.txt") + " 恢复失败",
                                         displayPath(c.file) + " 恢复失败", "全部恢复完成"));
  EXPECT_EQ(result.log[0].kind, LogKind::kFailure);
  EXPECT_EQ(result.log[2].kind, LogKind::kInfo);
  // The window shows the text; the command line adds why the copy failed.
  EXPECT_EQ(result.log[0].withReason(),
            displayPath(dir / "Envir/b.txt") + " 恢复失败: 这次转换没有备份");
  EXPECT_EQ(result.log[1].withReason(), displayPath(c.file) + " 恢复失败: 无法把备份复制过去");
  EXPECT_EQ(readBytes(a.file), "old");
  EXPECT_EQ(readBytes(c.file), "new");

  const RestoreResult none = restoreAll({});
  EXPECT_TRUE(none.ok);
  EXPECT_THAT(texts(none), ElementsAre("全部恢复完成"));
}

TEST(RestoreTest, FileThatIsGoneIsRecreatedOnlyWhenAsked) {
  TempDir dir;
  const RunRow row = runRow(dir, "Envir/a.txt");
  test::removeAll(row.file);

  EXPECT_EQ(restoreOne(row, {dir.path(), GoneFile::kFail}).reason, RestoreFailure::kFileGone);
  const RestoreResult gone = restoreAll({row}, {dir.path(), GoneFile::kFail});
  EXPECT_THAT(texts(gone), ElementsAre(displayPath(row.file) + " 恢复失败", "全部恢复完成"));
  EXPECT_EQ(gone.log[0].reason, "文件已不存在");
  EXPECT_FALSE(fileExists(row.file));

  EXPECT_TRUE(restoreOne(row, {dir.path()}).ok);
  EXPECT_EQ(readBytes(row.file), "old");
}

// A file changed since the run holds someone's work, a backup changed since
// holds no longer what the run saved: either is left as it is and said so,
// whatever else the restore does. Forced, the file's content is kept as its
// next numbered backup first, so that nothing is lost either way. A row
// without sums (an older report) is restored as it always was.
TEST(RestoreTest, ChangesSinceTheRunAreKeptUnlessForced) {
  struct Case {
    const char* what;
    std::string file;    // the script's content at restore
    std::string backup;  // its backup's
    bool sums;
    std::optional<RestoreFailure> reason;  // unforced
  } cases[] = {
      {"untouched", "new", "old", true, std::nullopt},
      {"script edited", "new, fixed by hand", "old", true, RestoreFailure::kChangedSince},
      {"backup replaced", "new", "someone else's", true, RestoreFailure::kBackupChanged},
      {"both", "edited", "replaced", true, RestoreFailure::kBackupChanged},
      {"older report without sums", "edited", "old", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool force : {false, true}) {
      TempDir dir;
      RunRow row = runRow(dir, "Envir/a.txt");
      writeBytes(row.file, c.file);
      writeBytes(row.backup, c.backup);
      if (!c.sums) row.written = row.saved = std::nullopt;
      const RestoreOptions options{dir.path(), GoneFile::kFail, force};
      const RestoreResult one = restoreOne(row, options);
      if (c.reason && !force) {
        EXPECT_EQ(one.reason, c.reason);
        EXPECT_EQ(one.keptChanges, 1u);
        EXPECT_THAT(texts(one),
                    ElementsAre(displayPath(row.file).append(restoreFailureText(*c.reason))));
        EXPECT_EQ(readBytes(row.file), c.file);
        EXPECT_FALSE(fileExists(row.file + ".bak2"));
        const RestoreResult all = restoreAll({row}, options);
        EXPECT_EQ(all.failed, 1u);
        EXPECT_EQ(all.keptChanges, 1u);
        continue;
      }
      EXPECT_TRUE(one.ok) << force;
      EXPECT_EQ(readBytes(row.file), c.backup);
      const bool kept = c.reason.has_value();
      EXPECT_EQ(fileExists(row.file + ".bak2"), kept);
      if (kept) {
        EXPECT_EQ(readBytes(row.file + ".bak2"), c.file);
        EXPECT_THAT(texts(one), ElementsAre(displayPath(row.file) + " 的内容已另存为 " +
                                                displayPath(row.file + ".bak2"),
                                            "恢复完成"));
      }
    }
  }
}

// Rows a report may hold that are no run's own: each is refused with its
// reason, and nothing is written for it (no lock file either), whoever runs
// the restore.
TEST(RestoreTest, RowsThatNoRunMakesAreRefused) {
  TempDir dir;
  const std::string top = dir / "run";
  const RunRow sound = runRow(dir, "run/Envir/a.txt");
  writeBytes(dir / "run/Envir/b.txt", "new b");
  writeBytes(dir / "run/Envir/secret", "secret");
  writeBytes(dir / "run/Envir/victim", "victim");
  writeBytes(dir / "run/x.conf", "conf");
  writeBytes(dir / "run/x.conf.bak7", "attack");
  writeBytes(dir / "run/Other/c.txt", "c");
  writeBytes(dir / "run/Other/c.txt.bak1", "attack");
  writeBytes(dir / "outside/Envir/d.txt", "d");
  writeBytes(dir / "outside/Envir/d.txt.bak1", "attack");
  const std::string e = dir / "run/Envir";
  struct Case {
    const char* what;
    RunRow row;
    RestoreFailure reason;
  };
  std::vector<Case> cases = {
      {"foreign backup",
       {dir / "run/Envir/victim.txt", dir / "run/Envir/secret"},
       RestoreFailure::kNotOwnBackup},
      {"backup of another name",
       {dir / "run/Envir/b.txt", dir / "run/Envir/a.txt.bak1"},
       RestoreFailure::kNotOwnBackup},
      {"backup in another folder",
       {dir / "run/Envir/b.txt", dir / "run/Envir/sub/b.txt.bak1"},
       RestoreFailure::kNotOwnBackup},
      {"no number",
       {dir / "run/Envir/b.txt", dir / "run/Envir/b.txt.bak"},
       RestoreFailure::kNotOwnBackup},
      {"more than digits",
       {dir / "run/Envir/b.txt", dir / "run/Envir/b.txt.bak1x"},
       RestoreFailure::kNotOwnBackup},
      {"no script", {dir / "run/x.conf", dir / "run/x.conf.bak7"}, RestoreFailure::kNotScript},
      {"outside Envir",
       {dir / "run/Other/c.txt", dir / "run/Other/c.txt.bak1"},
       RestoreFailure::kNotScript},
      {"outside the run",
       {dir / "outside/Envir/d.txt", dir / "outside/Envir/d.txt.bak1"},
       RestoreFailure::kOutsideRun},
  };
#ifndef _WIN32
  cases.push_back({"dot-dot on the way",
                   {dir.path() + "/run/Envir/../../outside/Envir/d.txt",
                    dir.path() + "/run/Envir/../../outside/Envir/d.txt.bak1"},
                   RestoreFailure::kOutsideRun});
  // A script replaced by a link after the run, a backup that is a link, and
  // a folder on the way that is one (its files are outside the tree).
  ::symlink((dir / "run/Envir/victim").c_str(), (dir / "run/Envir/link.txt").c_str());
  writeBytes(dir / "run/Envir/link.txt.bak1", "old link");
  ::symlink((dir / "run/Envir/secret").c_str(), (dir / "run/Envir/b.txt.bak2").c_str());
  ::symlink((dir / "outside/Envir").c_str(), (dir / "run/Envir/shared").c_str());
  cases.push_back({"link as file",
                   {dir / "run/Envir/link.txt", dir / "run/Envir/link.txt.bak1"},
                   RestoreFailure::kLink});
  cases.push_back({"link as backup",
                   {dir / "run/Envir/b.txt", dir / "run/Envir/b.txt.bak2"},
                   RestoreFailure::kLink});
  cases.push_back({"link as folder",
                   {dir / "run/Envir/shared/d.txt", dir / "run/Envir/shared/d.txt.bak1"},
                   RestoreFailure::kLink});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = displayPath(c.row.file).append(restoreFailureText(c.reason));
    for (const GoneFile gone : {GoneFile::kRecreate, GoneFile::kFail}) {
      for (const bool force : {false, true}) {
        const RestoreOptions options{top, gone, force};
        const RestoreResult one = restoreOne(c.row, options);
        EXPECT_FALSE(one.ok);
        EXPECT_EQ(one.reason, c.reason);
        EXPECT_THAT(texts(one), ElementsAre(line));
        const RestoreResult all = restoreAll({sound, c.row}, options);
        EXPECT_FALSE(all.ok);
        EXPECT_THAT(texts(all), ElementsAre(line, "全部恢复完成"));
      }
    }
  }
  EXPECT_EQ(readBytes(sound.file), "old");  // the sound row is restored
  EXPECT_EQ(readBytes(dir / "run/Envir/b.txt"), "new b");
  EXPECT_EQ(readBytes(dir / "run/Envir/victim"), "victim");
  EXPECT_EQ(readBytes(dir / "run/Envir/secret"), "secret");
  EXPECT_EQ(readBytes(dir / "run/x.conf"), "conf");
  EXPECT_EQ(readBytes(dir / "run/Other/c.txt"), "c");
  EXPECT_EQ(readBytes(dir / "outside/Envir/d.txt"), "d");
  EXPECT_FALSE(fileExists(dir / "outside/Envir/.qxconvert.lock"));
  EXPECT_FALSE(fileExists(dir / "outside/.qxconvert.lock"));
}

// While a run holds the tree, a restore of its files restores nothing.
TEST(RestoreTest, NothingIsRestoredWhileARunHoldsTheFiles) {
  TempDir dir;
  const RunRow row = runRow(dir, "Envir/a.txt");
  for (const std::string& held : {dir.path(), dir / "Envir"}) {
    TreeLock lock;
    ASSERT_EQ(lockTree(held, lock), TreeLockOutcome::kLocked);
    const std::string line = displayPath(dir / "Envir") + " 正在被另一个转换使用";
    for (const RestoreResult& result : {restoreOne(row), restoreAll({row})}) {
      EXPECT_FALSE(result.ok);
      EXPECT_TRUE(result.inUse);
      EXPECT_THAT(texts(result), ElementsAre(line));
    }
    EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "new");
  }
  EXPECT_TRUE(restoreAll({row}).ok);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "old");
  EXPECT_FALSE(fileExists(dir / "Envir/.qxconvert.lock"));
}

}  // namespace
}  // namespace qx
