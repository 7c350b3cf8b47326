#include "run/envir_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/paths.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::makeDirectory;
using test::TempDir;
using test::writeBytes;

TEST(EnvirFoldersTest, FindsTopFoldersAndMarksCopies) {
  TempDir dir;
  makeDirectory(dir / "服务端/Envir/QuestDiary/Envir");  // inside another: not a top one
  makeDirectory(dir / "服务端/Envir - 副本");
  makeDirectory(dir / "服务端/Mir200/Logs");
  makeDirectory(dir / "二区/Server/envir");  // any letter case, any depth
  makeDirectory(dir / "旧/Envir.bak");
  writeBytes(dir / "服务端/Envir.txt", "");  // a file, not a folder
  std::vector<EnvirFolder> expected = {
      {dir / "二区/Server/envir", false},
      {dir / "旧/Envir.bak", true},
      {dir / "服务端/Envir", false},
      {dir / "服务端/Envir - 副本", true},
  };
  const EnvirFolder server = expected[2];
  const EnvirFolder copy = expected[3];
  // By the bytes of the native paths, whose encoding is the system's.
  std::sort(expected.begin(), expected.end(),
            [](const EnvirFolder& a, const EnvirFolder& b) { return a.path < b.path; });
  EXPECT_EQ(topEnvirFolders(dir.path()), expected);
  EXPECT_EQ(envirFoldersText({server, copy}),
            "找到 2 个 Envir 文件夹: " + displayPath(dir / "服务端/Envir") + "、" +
                displayPath(dir / "服务端/Envir - 副本") + " (名字不是 Envir，像是副本)");
  // Chosen inside an Envir folder, everything below it is one.
  EXPECT_EQ(topEnvirFolders(dir / "服务端/Envir"),
            (std::vector<EnvirFolder>{{dir / "服务端/Envir", false}}));
  EXPECT_EQ(topEnvirFolders(dir / "服务端/Mir200"), std::vector<EnvirFolder>{});
}

// The warning comes before anything is written, in a dry run too; the walk
// still converts every Envir folder.
TEST(EnvirFoldersTest, RunWarnsFirstAndStillConvertsEveryFolder) {
  TempDir dir;
  writeBytes(dir / "Envir/a.txt", gbk("DelMonHp 1 2\r\n"));
  writeBytes(dir / "Envir - 副本/a.txt", gbk("DelMonHp 1 2\r\n"));
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    RunOptions options(Dialect::kEsp);
    options.directory = dir.path();
    options.dryRun = dryRun;
    const RunResult result = runConversion(options);
    ASSERT_FALSE(result.log.empty());
    EXPECT_EQ(result.log[0].kind, LogKind::kWarning);
    EXPECT_EQ(result.log[0].text, envirFoldersText(result.envirFolders));
    EXPECT_EQ(result.envirFolders.size(), 2u);
    EXPECT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.counts.warnings, 1u);
  }
}

}  // namespace
}  // namespace qx
