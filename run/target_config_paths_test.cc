/*
 * Tests that relative names resolve back to their paths, and which target commands the line scan
 * keeps. Each case runs under a trace of its path or index, so a failure names the case.
 */
#include "run/target_config_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding.h"

namespace qx {
namespace {

// Each name that is not empty must resolve back to the very path, so the two functions stay
// inverse for the same folder, a subfolder, a sibling and three levels up.
TEST(TargetConfigPathsTest, RelativeNameGivesThePathBack) {
  const Text script = gbk("D:\\服务端\\Envir\\QuestDiary\\任务\\a.txt");
  struct Case {
    const char* path;
    const char* name;
  };
  // The sibling named like a parent folder checks that matching is by position, not by name:
  // QuestDiary\QuestDiary climbs once.
  const Case cases[] = {
      {"D:\\服务端\\Envir\\QuestDiary\\任务\\x.ini", ".\\x.ini"},
      {"D:\\服务端\\Envir\\QuestDiary\\任务\\数据\\x.ini", ".\\数据\\x.ini"},
      {"D:\\服务端\\Envir\\QuestDiary\\QuestDiary\\x.ini", "..\\QuestDiary\\x.ini"},
      {"D:\\服务端\\x.ini", "..\\..\\..\\x.ini"},
      {"E:\\服务端\\x.ini", ""},  // another drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Text name = relativeNameOf(script, gbk(c.path));
    EXPECT_EQ(name, gbk(c.name));
    // An empty name means there is no relative form, which resolvePathAgainst is not asked to
    // undo.
    if (!name.empty()) {
      EXPECT_EQ(resolvePathAgainst(script, name), gbk(c.path));
    }
  }
}

// The rejected lines each differ by the one trait noted beside them; the kept ones cover leading
// spaces, an LF-only ending, an all-capitals keyword and a share path.
TEST(TargetConfigPathsTest, FindsFullPathsOfTargetCommandsOutsideCommentsAndWrittenLines) {
  const Text script = gbk("D:\\s\\Envir\\a\\b.txt");
  const Text text =
      gbk("QXReadConfigFileItem D:\\s\\Envir\\a\\x.ini 段 键 S$值\r\n"  // 0
          "  QXWriteConfigFileItem D:\\s\\y.ini 段 键 值\n"             // 1
          ";QXReadConfigFileItem D:\\s\\z.ini 段\r\n"                   // 2: a comment
          "QXReadConfigFileItem ..\\rel.ini 段\r\n"                     // 3: not a full path
          "QXReadConfigFileItem D:\\s\\<$USERNAME>.ini 段\r\n"          // 4: the server's
          "ReadConfigFileItem D:\\s\\old.ini 段\r\n"                    // 5: not converted
          "qxReadConfigFileItem D:\\s\\case.ini 段\r\n"                 // 6: not the target's
          "QXREADCONFIGFILEITEM \\\\srv\\s\\u.ini 段\r\n"               // 7
          "QXReadConfigFileItem D:\\s\\Envir\\a\\new.ini 段\r\n");      // 8: written just now
  // The written entry is matched by its line index alone, so the scan skips that line even though
  // it would otherwise qualify.
  const std::vector<ResolvedConfigPath> written = {
      {8, gbk(".\\new.ini"), gbk("D:\\s\\Envir\\a\\new.ini"), ConfigAccess::kRead}};
  const std::vector<ResolvedConfigPath> found = targetConfigPaths(text, script, written);
  // Expected in ascending line order; the share path shares no first piece with the script's
  // drive, so its name is empty.
  const std::vector<ResolvedConfigPath> expected = {
      {0, gbk(".\\x.ini"), gbk("D:\\s\\Envir\\a\\x.ini"), ConfigAccess::kRead},
      {1, gbk("..\\..\\y.ini"), gbk("D:\\s\\y.ini"), ConfigAccess::kWrite},
      {7, {}, gbk("\\\\srv\\s\\u.ini"), ConfigAccess::kRead},
  };
  // The sizes are asserted first, so the loop never indexes past the end of expected.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].line, expected[i].line);
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_EQ(found[i].path, expected[i].path);
    EXPECT_EQ(found[i].access, expected[i].access);
  }
}

}  // namespace
}  // namespace qx
