/*
 * Table-driven checks of relativePath and diffLineKind. Each case gives its input and the text or
 * kind it must produce, and each case is checked in turn.
 */
#include "app/win32/view_text.h"

#include <gtest/gtest.h>

namespace qx::win32 {
namespace {

TEST(RelativePathTest, BelowTheFolderOnlyLosesTheFolder) {
  struct Case {
    std::wstring_view base;
    std::wstring_view path;
    std::wstring_view shown;
  };
  // Cases: a base with and without its trailing slash, a drive root, forward slashes, a sibling
  // folder that only shares the prefix, another drive, the folder itself, an empty base and an
  // empty path.
  const Case cases[] = {
      {L"D:\\服务端", L"D:\\服务端\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"D:\\服务端\\", L"D:\\服务端\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"D:\\", L"D:\\Envir\\a.txt", L"Envir\\a.txt"},
      {L"/srv/服务端", L"/srv/服务端/Envir/a.txt", L"Envir/a.txt"},
      // A folder whose name only starts like the base is elsewhere.
      {L"D:\\服务端", L"D:\\服务端2\\Envir\\a.txt", L"D:\\服务端2\\Envir\\a.txt"},
      {L"D:\\服务端", L"E:\\Envir\\a.txt", L"E:\\Envir\\a.txt"},
      {L"D:\\服务端", L"D:\\服务端", L"D:\\服务端"},
      {L"D:\\服务端", L"D:\\服务端\\", L"D:\\服务端\\"},
      {L"", L"D:\\Envir\\a.txt", L"D:\\Envir\\a.txt"},
      {L"D:\\服务端", L"", L""},
  };
  for (const Case& c : cases) {
    // The failure message adds the sizes of the base and the path, to tell the failing case apart.
    EXPECT_EQ(relativePath(c.base, c.path), c.shown)
        << std::wstring(c.base).size() << " " << std::wstring(c.path).size();
  }
}

// "+++" with no space after it is an added line, because only "+++ " marks a header.
TEST(DiffLineTest, KindByTheLinesFirstCharacters) {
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
  // The line is streamed with any failure, to name the case that broke.
  for (const auto& c : cases) EXPECT_EQ(diffLineKind(c.line), c.kind) << c.line;
}

}  // namespace
}  // namespace qx::win32
