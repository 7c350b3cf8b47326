/*
 * Checks relativePath and diffLineKind against tables of cases. Each failed expectation prints the
 * case's inputs, so a wrong row can be found without a debugger.
 */
#include "app/core/shown_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qx {
namespace {

TEST(RelativePathTest, BelowTheFolderOnlyLosesTheFolder) {
  struct Case {
    std::string_view base;
    std::string_view path;
    std::string_view shown;
  };
  // A base with or without its trailing slash gives the same rest. A path equal to the folder, or
  // to the folder and a slash, comes back whole because nothing is left after the cut.
  const Case cases[] = {
      {"D:\\服务端", "D:\\服务端\\Envir\\a.txt", "Envir\\a.txt"},
      {"D:\\服务端\\", "D:\\服务端\\Envir\\a.txt", "Envir\\a.txt"},
      {"D:\\", "D:\\Envir\\a.txt", "Envir\\a.txt"},
      {"/srv/服务端", "/srv/服务端/Envir/a.txt", "Envir/a.txt"},
      // A folder whose name only starts like the base is elsewhere.
      {"D:\\服务端", "D:\\服务端2\\Envir\\a.txt", "D:\\服务端2\\Envir\\a.txt"},
      {"D:\\服务端", "E:\\Envir\\a.txt", "E:\\Envir\\a.txt"},
      {"D:\\服务端", "D:\\服务端", "D:\\服务端"},
      {"D:\\服务端", "D:\\服务端\\", "D:\\服务端\\"},
      {"", "D:\\Envir\\a.txt", "D:\\Envir\\a.txt"},
      {"D:\\服务端", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relativePath(c.base, c.path), c.shown) << c.base << " | " << c.path;
  }
}

TEST(DiffLineTest, KindByTheLinesFirstCharacters) {
  // Headers are checked before single signs, and they need the space: "---x" and a bare "+++" fall
  // through to removed and added lines.
  const struct {
    std::string_view line;
    DiffLine kind;
  } cases[] = {
      {"--- Envir/a.txt.bak1", DiffLine::kHeader},
      {"+++ Envir/a.txt", DiffLine::kHeader},
      {"@@ -1,2 +1,2 @@", DiffLine::kHunk},
      {"-DelMonHp a", DiffLine::kRemoved},
      {"---x", DiffLine::kRemoved},  // a removed line "--x", not a header
      {"+QXDelMonHp a ", DiffLine::kAdded},
      {"+++", DiffLine::kAdded},
      {"\\ 没有行尾", DiffLine::kNote},
      {" MSG", DiffLine::kContext},
      {"", DiffLine::kContext},
      {"没有改动", DiffLine::kContext},
  };
  for (const auto& c : cases) EXPECT_EQ(diffLineKind(c.line), c.kind) << c.line;
}

}  // namespace
}  // namespace qx
