// POSIX-only behaviour of the platform layer: modes, links, special files and
// the attributes derived from them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "text/platform.h"
#include "text/test_support.h"

namespace qx {
namespace {

using testing::makeDirectory;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

TEST(PosixFileTest, WriteKeepsMode) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  writeBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFile(path, "new"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PosixFileTest, WriteThroughLinkKeepsTheLink) {
  TempDir dir;
  writeBytes(dir / "real.txt", "old");
  ASSERT_EQ(::symlink("real.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_TRUE(writeFile(dir / "link.txt", "new"));
  EXPECT_TRUE(isLink(dir / "link.txt"));
  EXPECT_EQ(readBytes(dir / "real.txt"), "new");
}

TEST(PosixFileTest, DerivedAttributes) {
  TempDir dir;
  writeBytes(dir / ".hidden.txt", "x");
  makeDirectory(dir / "ro");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  EXPECT_EQ(fileAttributes(dir / "ro"), kAttrDirectory | kAttrReadOnly);
  EXPECT_EQ(fileAttributes(dir / ".hidden.txt"), kAttrArchive | kAttrHidden);
  EXPECT_TRUE(fileExists(dir / "dangling"));
  EXPECT_EQ(fileAttributes(dir / "dangling"), -1);
  EXPECT_TRUE(isLink(dir / "dangling"));
}

TEST(PosixDirectorySearchTest, SpecialFilesHaveNoArchiveBit) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  DirectorySearch search;
  std::vector<std::string> names;
  for (Text name = search.findFile(dir / "*.*", 48); !name.empty();
       name = search.findFile("", 48)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt"}));
}

TEST(PosixPathTest, AbsoluteAndWindowsForms) {
  EXPECT_EQ(absolutePath("/a/b/../c/"), "/a/c");
  EXPECT_EQ(absolutePath("/"), "/");
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(absolutePath("x/./y"), cwd + "/x/y");
  EXPECT_EQ(windowsPathOf("/srv/game/Envir/a.txt"), "Z:\\srv\\game\\Envir\\a.txt");
  EXPECT_EQ(displayPath("ok/\xFF.txt"), "ok/\\xFF.txt");
  // Arguments are native paths as they are, whatever their bytes.
  EXPECT_EQ(pathFromArgument("/srv/\xFF"), "/srv/\xFF");
}

TEST(PosixRunProgramTest, StartsWithoutShell) {
  TempDir dir;
  const std::string marker = dir / "a b;touch hacked";
  ASSERT_TRUE(runProgram({"touch", marker}));
  for (int i = 0; i < 200 && !fileExists(marker); ++i) ::usleep(10000);
  EXPECT_TRUE(fileExists(marker));  // the whole argument is one file name
  EXPECT_FALSE(fileExists(dir / "hacked"));
  EXPECT_FALSE(runProgram({"/no/such/program"}));
  EXPECT_FALSE(runProgram({}));
}

}  // namespace
}  // namespace qx
