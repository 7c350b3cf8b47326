#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "text/platform.h"
#include "text/test_support.h"

namespace qx {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

TEST(FileTest, ReadMissingOrDirectoryFails) {
  TempDir dir;
  EXPECT_EQ(readFile(dir / "missing.txt"), std::nullopt);
  EXPECT_EQ(readFile(dir.path()), std::nullopt);
  EXPECT_EQ(readFile(""), std::nullopt);
  writeBytes(dir / "empty.txt", "");
  EXPECT_EQ(readFile(dir / "empty.txt"), Bytes());
}

TEST(FileTest, ReadsAndWritesRawBytes) {
  TempDir dir;
  const Bytes content("a\r\nb\0c\x81\xFF", 8);
  ASSERT_TRUE(writeFile(dir / "f.txt", content));
  EXPECT_EQ(readFile(dir / "f.txt"), content);
  ASSERT_TRUE(writeFile(dir / "f.txt", "x"));
  EXPECT_EQ(readBytes(dir / "f.txt"), "x");
  EXPECT_FALSE(writeFile("", "x"));
  EXPECT_FALSE(writeFile(dir / "no/such/dir/f.txt", "x"));
}

TEST(FileTest, WriteKeepsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  writeBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFile(path, "new"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(FileTest, ReadOnlyFileIsNotWritableEvenForRoot) {
  TempDir dir;
  const std::string path = dir / "ro.txt";
  writeBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(writeFile(path, "new"));
  EXPECT_EQ(readBytes(path), "old");
  EXPECT_FALSE(copyFile(dir / "ro.txt", path));
}

TEST(FileTest, WriteThroughLinkKeepsTheLink) {
  TempDir dir;
  writeBytes(dir / "real.txt", "old");
  ASSERT_EQ(::symlink("real.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_TRUE(writeFile(dir / "link.txt", "new"));
  EXPECT_TRUE(isLink(dir / "link.txt"));
  EXPECT_EQ(readBytes(dir / "real.txt"), "new");
}

TEST(FileTest, CopyReplacesTargetAndFailsOnMissingSource) {
  TempDir dir;
  writeBytes(dir / "a", "source");
  writeBytes(dir / "b", "old target, longer");
  ASSERT_TRUE(copyFile(dir / "a", dir / "b"));
  EXPECT_EQ(readBytes(dir / "b"), "source");
  EXPECT_FALSE(copyFile(dir / "missing", dir / "c"));
  EXPECT_FALSE(copyFile("", dir / "c"));
  EXPECT_FALSE(fileExists(dir / "c"));
}

TEST(FileTest, ExistsAndAttributes) {
  TempDir dir;
  writeBytes(dir / "f.txt", "x");
  writeBytes(dir / ".hidden.txt", "x");
  std::filesystem::create_directories(dir / "d");
  std::filesystem::create_directories(dir / "ro");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);

  EXPECT_TRUE(fileExists(dir / "f.txt"));
  EXPECT_TRUE(fileExists(dir / "d"));
  EXPECT_TRUE(fileExists(dir / "dangling"));
  EXPECT_FALSE(fileExists(dir / "missing"));
  EXPECT_FALSE(fileExists(""));

  EXPECT_EQ(fileAttributes(dir / "d"), kAttrDirectory);
  EXPECT_EQ(fileAttributes(dir / "ro"), kAttrDirectory | kAttrReadOnly);
  EXPECT_EQ(fileAttributes(dir / "f.txt"), kAttrArchive);
  EXPECT_EQ(fileAttributes(dir / ".hidden.txt"), kAttrArchive | kAttrHidden);
  EXPECT_EQ(fileAttributes(dir / "missing"), -1);
  EXPECT_EQ(fileAttributes(dir / "dangling"), -1);
}

TEST(DirectorySearchTest, ListsDirectoriesAndFilesThenCloses) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  std::filesystem::create_directories(dir / "d");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);  // no archive bit: skipped

  DirectorySearch search;
  std::vector<std::string> names;
  for (Text name = search.findFile(dir.path() + "/*.*", 48); !name.empty();
       name = search.findFile("", 48)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "d"}));
  EXPECT_EQ(search.findFile("", 48), "");  // closed after the last entry
  EXPECT_FALSE(search.openFailed());

  EXPECT_EQ(search.findFile(dir / "missing/*.*", 48), "");
  EXPECT_TRUE(search.openFailed());
  search.closeFind();  // closing a closed search is harmless
}

TEST(PathTest, AbsoluteAndWindowsForms) {
  EXPECT_EQ(absolutePath("/a/b/../c/"), "/a/c");
  EXPECT_EQ(absolutePath("/"), "/");
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(absolutePath("x/./y"), cwd + "/x/y");
  EXPECT_EQ(windowsPathOf("/srv/game/Envir/a.txt"), "Z:\\srv\\game\\Envir\\a.txt");
  EXPECT_EQ(displayPath("ok/\xFF.txt"), "ok/\\xFF.txt");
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

TEST(RunProgramTest, StartsWithoutShell) {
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
