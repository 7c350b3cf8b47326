// POSIX-only behaviour of the platform layer: modes, links, special files and
// the attributes derived from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/encoding.h"
#include "platform/entries_posix.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::isLink;
using test::Link;
using test::ListedEntry;
using test::listEntries;
using test::makeDirectory;
using test::PermissionsEnforced;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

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

// Nothing is opened through a link, whatever it points to; a link is
// removed itself, and its own stamp is not its target's.
TEST(PosixFolderHandleTest, NeverOpensThroughALink) {
  TempDir dir;
  writeBytes(dir / "real.txt", "x");
  makeDirectory(dir / "d");
  for (const auto& [link, target] : {std::pair{"to_file.txt", "real.txt"},
                                     {"to_dir", "d"},
                                     {"dangling.txt", "nowhere"},
                                     {"loop", "loop"}}) {
    ASSERT_EQ(::symlink(target, (dir / link).c_str()), 0);
  }
  auto folder = FolderHandle::open(dir.path());
  ASSERT_TRUE(folder);
  for (const std::string link : {"to_file.txt", "to_dir", "dangling.txt", "loop"}) {
    EXPECT_FALSE(folder->openFile(link, dir / link)) << link;
    EXPECT_EQ(lastSystemError(), linkError()) << link;
    EXPECT_FALSE(folder->openChild(link, dir / link)) << link;
    EXPECT_EQ(lastSystemError(), linkError()) << link;
  }
  EXPECT_EQ(folderId(dir / "to_dir"), folderId(dir / "d"));
  EXPECT_NE(entryStamp(dir / "to_file.txt"), fileStamp(dir / "to_file.txt"));
  EXPECT_EQ(entryStamp(dir / "real.txt"), fileStamp(dir / "real.txt"));
  EXPECT_TRUE(folder->removeFile("to_file.txt", dir / "to_file.txt"));
  EXPECT_FALSE(fileExists(dir / "to_file.txt"));
  EXPECT_EQ(readBytes(dir / "real.txt"), "x");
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
  for (std::string name = search.findFile(dir / "*.*", 48); !name.empty();
       name = search.findFile("", 48)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt"}));
}

// Links are followed, a link to nothing is out of reach, and the kinds and
// the hidden bit are those a look at each path gives.
TEST(PosixDirectorySearchTest, EntriesCarryWhatALookAtTheirPathGives) {
  TempDir dir;
  writeBytes(dir / "f.txt", "x");
  writeBytes(dir / ".hidden.txt", "x");
  makeDirectory(dir / "d");
  makeDirectory(dir / ".hd");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("d", (dir / "to_dir").c_str()), 0);
  ASSERT_EQ(::symlink("f.txt", (dir / "to_file.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(::chmod((dir / "d").c_str(), 0555), 0);  // read-only: not told

  const auto entries = listEntries(dir.path(), kAttrMask | kAttrNormal);
  EXPECT_EQ(entries,
            (std::vector<ListedEntry>{{".hd", kAttrDirectory | kAttrHidden, Link::kNo},
                                      {".hidden.txt", kAttrArchive | kAttrHidden, Link::kNo},
                                      {"d", kAttrDirectory, Link::kNo},
                                      {"dangling.txt", -1, Link::kYes},
                                      {"f.txt", kAttrArchive, Link::kNo},
                                      {"loop", -1, Link::kYes},
                                      {"pipe.txt", kAttrSystem, Link::kNo},
                                      {"to_dir", kAttrDirectory, Link::kYes},
                                      {"to_file.txt", kAttrArchive, Link::kYes}}));
  for (const auto& [name, attributes, link] : entries) {
    const int looked = fileAttributes(dir / name);
    EXPECT_EQ(attributes, looked == -1 ? -1 : looked & ~kAttrReadOnly) << name;
    EXPECT_EQ(link == Link::kYes, isLink(dir / name)) << name;
  }
}

// A folder that may be listed but not searched: its names are known, but no
// path through it resolves, so every entry is out of reach.
TEST(PosixDirectorySearchTest, EntriesOfAFolderThatCannotBeSearchedAreOutOfReach) {
  PermissionsEnforced enforced;
  if (!enforced.active()) GTEST_SKIP() << "cannot make permissions bind root";
  TempDir dir;
  writeBytes(dir / "f/a.txt", "x");
  makeDirectory(dir / "f/sub");
  const std::string folder = dir / "f";
  ASSERT_EQ(::chmod(folder.c_str(), 0644), 0);
  const auto entries = listEntries(folder, kAttrMask | kAttrNormal);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(entries, (std::vector<ListedEntry>{{"a.txt", -1, Link::kNo}, {"sub", -1, Link::kNo}}));
}

// Names whose full path is longer than the system takes are listed as out of reach.
TEST(PosixDirectorySearchTest, EntriesWithPathsTooLongAreOutOfReach) {
  TempDir dir;
  std::string deep = dir.path();
  const std::string level(99, 'd');
  while (deep.size() + 2 * (level.size() + 1) < PATH_MAX) {
    deep += "/" + level;
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  const std::string near(PATH_MAX - 2 - deep.size(), 'n');  // the longest path that resolves
  const std::string beyond(near.size() + 1, 'b');
  const int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& name : {near, beyond}) {
    const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  const auto entries = listEntries(deep, kAttrMask | kAttrNormal);
  EXPECT_EQ(fileAttributes(deep + "/" + beyond), -1);
  EXPECT_EQ(fileAttributes(deep + "/" + near), kAttrArchive);
  ::unlinkat(fd, near.c_str(), 0);
  ::unlinkat(fd, beyond.c_str(), 0);
  ::close(fd);
  EXPECT_EQ(entries,
            (std::vector<ListedEntry>{{beyond, -1, Link::kNo}, {near, kAttrArchive, Link::kNo}}));
}

// What took the place of the file looked at is read only if it is a regular
// file: a FIFO gives no content, and a device never ends.
TEST(PosixFileStatusTest, SpecialFileInPlaceOfTheOneLookedAtIsNotRead) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  for (const bool fifo : {true, false}) {
    writeBytes(path, "content");
    const auto status = fileStatus(path);
    ASSERT_TRUE(status);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    if (fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
    }
    EXPECT_EQ(readFile(path, *status), std::nullopt) << (fifo ? "fifo" : "device");
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  const auto special = fileStatus(path);
  ASSERT_TRUE(special);
  EXPECT_FALSE(special->regular);
  EXPECT_EQ(readFile(path, *special), std::nullopt);
}

// One buffer read into again and again: each read gives exactly the file's
// bytes, whatever the buffer held before and whether the file grew or shrank
// since the look that sized the read.
TEST(PosixReadOpenedTest, ReusedBufferGivesEachFileWhole) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const std::string big(100000, 'x');
  struct Case {
    std::string content;
    uint64_t lookedSize;  // what the look before the read found
  };
  const Case cases[] = {
      {"short", 5},       {big, big.size()}, {"ab", 2},  // a smaller file after a larger one
      {"grown since", 4}, {"shrunk", 60},    {"", 0},   {big + "y", 10},
  };
  std::string buffer;
  for (const Case& c : cases) {
    writeBytes(path, c.content);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::optional<size_t> got = readOpenedInto(fd, c.lookedSize, buffer);
    ::close(fd);
    ASSERT_TRUE(got) << c.content.substr(0, 20);
    EXPECT_EQ(std::string_view(buffer).substr(0, *got), c.content) << c.content.substr(0, 20);
  }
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

// The way back from a path as the game server sees it: only its "Z:" drive
// is this machine's, and a "\" that is the second byte of a character stays.
TEST(PosixPathTest, ServerPathsBackToNativePaths) {
  const std::string native = "/srv/誠 服务端/Envir/a.ini";
  EXPECT_EQ(nativePathOfServerPath(*nativeToGbk(windowsPathOf(native))), native);
  EXPECT_EQ(nativePathOfServerPath(gbk("Z:\\")), "/");
  EXPECT_EQ(nativePathOfServerPath(gbk("D:\\srv\\a.ini")), std::nullopt);
  EXPECT_EQ(nativePathOfServerPath(gbk("z:\\srv")), std::nullopt);
  EXPECT_EQ(nativePathOfServerPath("Z:\\\xFF"), std::nullopt);  // no character
  EXPECT_EQ(nativeFromGbk(gbk("誠\\a")), "誠/a");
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
  EXPECT_EQ(readFile(path), std::string("old"));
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
