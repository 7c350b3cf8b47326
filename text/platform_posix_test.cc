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
  // One line, whatever the name holds.
  EXPECT_EQ(displayPath("a\nb\tc\x7F\x1B[2J.txt"), "a\\x0Ab\\x09c\\x7F\\x1B[2J.txt");
  EXPECT_EQ(displayPath("服务端/a b \"q\".txt"), "服务端/a b \"q\".txt");
}

// The stamp changes with whatever another program may do to a file in the
// time between a read and a write, and with nothing else.
TEST(FileStampTest, ChangesWhenTheFileIsWrittenReplacedOrRemoved) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  writeBytes(path, "old");
  const auto first = fileStamp(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(fileStamp(path), first);
  EXPECT_EQ(readFile(path), Bytes("old"));
  EXPECT_TRUE(copyFile(path, dir / "copy.txt"));  // reading is no change
  EXPECT_EQ(fileStamp(path), first);

  ASSERT_TRUE(writeFile(path, "new"));  // a new file under the old name
  const auto replaced = fileStamp(path);
  EXPECT_NE(replaced, first);
  writeBytes(path, "longer content");  // the same file, written in place
  EXPECT_NE(fileStamp(path), replaced);
  ASSERT_TRUE(removeFile(path));
  EXPECT_EQ(fileStamp(path), std::nullopt);
  EXPECT_EQ(fileStamp(""), std::nullopt);
}

TEST(TemporaryNameTest, OnlyTheNamesOfAnInterruptedWrite) {
  for (const char* name : {".qxconvert-Ab12Cd.tmp", ".qxconvert-000000.tmp"}) {
    EXPECT_TRUE(isTemporaryFileName(name)) << name;
  }
  for (const char* name : {".qxconvert-Ab12C.tmp", ".qxconvert-Ab12Cde.tmp",
                           ".qxconvert-Ab-2Cd.tmp", "qxconvert-Ab12Cd.tmp",
                           ".qxconvert-Ab12Cd.tmp.txt", ".qxconvert-Ab12Cd.TMP", "a.txt", ""}) {
    EXPECT_FALSE(isTemporaryFileName(name)) << name;
  }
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
