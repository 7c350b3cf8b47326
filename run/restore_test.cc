#include "run/restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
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
  const RestoreResult result = restoreAll({{dir / "a.txt", dir / "a.txt.bak1"},
                                           {dir / "b.txt", ""},
                                           {dir / "c.txt", dir / "c.txt.bak1"}});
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

}  // namespace
}  // namespace qx
