#include "run/restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

#ifndef _WIN32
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

TEST(RestoreTest, OneRowCopiesBackupOverFileAndKeepsBackup) {
  TempDir dir;
  writeBytes(dir / "a.txt", "new");
  writeBytes(dir / "a.txt.bak1", "old");
  const RestoreResult result = restoreOne({dir / "a.txt", dir / "a.txt.bak1"});
  EXPECT_TRUE(result.ok);
  EXPECT_THAT(result.log, ElementsAre("恢复完成"));
  EXPECT_EQ(readBytes(dir / "a.txt"), "old");
  EXPECT_EQ(readBytes(dir / "a.txt.bak1"), "old");
}

// A file that holds its backup's bytes already (a script a stopped run never
// replaced) counts as restored without a copy; a link is still refused.
TEST(RestoreTest, FileThatHoldsItsBackupNeedsNoCopy) {
  TempDir dir;
  writeBytes(dir / "a.txt", "old");
  writeBytes(dir / "a.txt.bak1", "old");
  const auto stamp = fileStamp(dir / "a.txt");
  const RestoreResult result = restoreAll({{dir / "a.txt", dir / "a.txt.bak1"}});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_EQ(fileStamp(dir / "a.txt"), stamp);  // not written
#ifndef _WIN32
  writeBytes(dir / "target", "old");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "b.txt").c_str()), 0);
  writeBytes(dir / "b.txt.bak1", "old");
  EXPECT_EQ(restoreOne({dir / "b.txt", dir / "b.txt.bak1"}).reason, "是链接");
#endif
}

TEST(RestoreTest, FailedSingleRestoreSaysNothing) {
  TempDir dir;
  writeBytes(dir / "a.txt", "new");
  for (const RunRow& row : {RunRow{dir / "a.txt", ""}, RunRow{dir / "a.txt", dir / "a.txt.bak1"}}) {
    const RestoreResult result = restoreOne(row);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.log.empty());
  }
  EXPECT_EQ(readBytes(dir / "a.txt"), "new");
}

TEST(RestoreTest, AllRowsInOrderReportingEachFailure) {
  TempDir dir;
  writeBytes(dir / "a.txt", "new a");
  writeBytes(dir / "a.txt.bak1", "old a");
  writeBytes(dir / "b.txt", "new b");
  writeBytes(dir / "c.txt", "new c");
  writeBytes(dir / "c.txt.bak1", "old c");
  makeReadOnly(dir / "c.txt");
  // Each row is told done, the failed ones too, once it is through.
  std::vector<size_t> progress;
  const RestoreResult result =
      restoreAll({{dir / "a.txt", dir / "a.txt.bak1"},
                  {dir / "b.txt", ""},
                  {dir / "c.txt", dir / "c.txt.bak1"}},
                 GoneFile::kRecreate, [&](size_t done) { progress.push_back(done); });
  EXPECT_THAT(progress, ElementsAre(1u, 2u, 3u));
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.log, ElementsAre(displayPath(dir / "b.txt") + " 恢复失败",
                                      displayPath(dir / "c.txt") + " 恢复失败", "全部恢复完成"));
  EXPECT_EQ(readBytes(dir / "a.txt"), "old a");
  EXPECT_EQ(readBytes(dir / "c.txt"), "new c");

  const RestoreResult none = restoreAll({});
  EXPECT_TRUE(none.ok);
  EXPECT_THAT(none.log, ElementsAre("全部恢复完成"));
}

TEST(RestoreTest, FileThatIsGoneIsRecreatedOnlyWhenAsked) {
  TempDir dir;
  writeBytes(dir / "a.txt.bak1", "old");
  const RunRow row{dir / "a.txt", dir / "a.txt.bak1"};

  EXPECT_FALSE(restoreOne(row, GoneFile::kFail).ok);
  EXPECT_THAT(restoreAll({row}, GoneFile::kFail).log,
              ElementsAre(displayPath(dir / "a.txt") + " 恢复失败", "全部恢复完成"));
  EXPECT_FALSE(fileExists(dir / "a.txt"));

  EXPECT_TRUE(restoreOne(row).ok);
  EXPECT_EQ(readBytes(dir / "a.txt"), "old");
}

// Rows a report may hold that are no run's own: each is refused with its
// reason, and nothing is written for it, whoever runs the restore.
TEST(RestoreTest, RowsThatAreNoFilesOwnBackupAreRefused) {
  TempDir dir;
  writeBytes(dir / "a.txt", "new a");
  writeBytes(dir / "a.txt.bak1", "old a");
  writeBytes(dir / "b.txt", "new b");
  writeBytes(dir / "secret", "secret");
  writeBytes(dir / "victim", "victim");
  const std::string notOwn = "备份不是这个文件的备份";
  struct Case {
    const char* what;
    RunRow row;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"foreign backup", {dir / "victim", dir / "secret"}, notOwn},
      {"backup of another name", {dir / "b.txt", dir / "a.txt.bak1"}, notOwn},
      {"backup in another folder", {dir / "b.txt", dir / "sub/b.txt.bak1"}, notOwn},
      {"no number", {dir / "b.txt", dir / "b.txt.bak"}, notOwn},
      {"more than digits", {dir / "b.txt", dir / "b.txt.bak1x"}, notOwn},
  };
#ifndef _WIN32
  // A script replaced by a link after the run, and a backup that is a link.
  ::symlink((dir / "victim").c_str(), (dir / "link.txt").c_str());
  writeBytes(dir / "link.txt.bak1", "old link");
  ::symlink((dir / "secret").c_str(), (dir / "b.txt.bak2").c_str());
  cases.push_back({"link as file", {dir / "link.txt", dir / "link.txt.bak1"}, "是链接"});
  cases.push_back({"link as backup", {dir / "b.txt", dir / "b.txt.bak2"}, "是链接"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = displayPath(c.row.file) + " 恢复失败: " + c.reason;
    for (const GoneFile gone : {GoneFile::kRecreate, GoneFile::kFail}) {
      const RestoreResult one = restoreOne(c.row, gone);
      EXPECT_FALSE(one.ok);
      EXPECT_EQ(one.reason, c.reason);
      EXPECT_THAT(one.log, ElementsAre(line));
      const RestoreResult all = restoreAll({{dir / "a.txt", dir / "a.txt.bak1"}, c.row}, gone);
      EXPECT_FALSE(all.ok);
      EXPECT_THAT(all.log, ElementsAre(line, "全部恢复完成"));
    }
  }
  EXPECT_EQ(readBytes(dir / "a.txt"), "old a");  // the sound row is restored
  EXPECT_EQ(readBytes(dir / "b.txt"), "new b");
  EXPECT_EQ(readBytes(dir / "victim"), "victim");
  EXPECT_EQ(readBytes(dir / "secret"), "secret");
}

// While a run holds the tree, a restore of its files restores nothing.
TEST(RestoreTest, NothingIsRestoredWhileARunHoldsTheFiles) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", "new");
  writeBytes(dir / "Envir/a.txt.bak1", "old");
  const RunRow row{dir / "Envir/a.txt", dir / "Envir/a.txt.bak1"};
  for (const std::string& held : {dir.path(), dir / "Envir"}) {
    TreeLock lock;
    ASSERT_EQ(lockTree(held, lock), TreeLockOutcome::kLocked);
    const std::string line = displayPath(dir / "Envir") + " 正在被另一个转换使用";
    for (const RestoreResult& result : {restoreOne(row), restoreAll({row})}) {
      EXPECT_FALSE(result.ok);
      EXPECT_TRUE(result.inUse);
      EXPECT_THAT(result.log, ElementsAre(line));
    }
    EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "new");
  }
  EXPECT_TRUE(restoreAll({row}).ok);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "old");
  EXPECT_FALSE(fileExists(dir / "Envir/.qxconvert.lock"));
}

}  // namespace
}  // namespace qx
