// Behaviour of the platform layer that is the same on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "testing/test_support.h"

namespace qx {
namespace {

using test::isLink;
using test::Link;
using test::ListedEntry;
using test::listEntries;
using test::makeDirectory;
using test::makeReadOnly;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

TEST(FileTest, ReadMissingOrDirectoryFails) {
  TempDir dir;
  EXPECT_EQ(readFile(dir / "missing.txt"), std::nullopt);
  EXPECT_EQ(readFile(dir.path()), std::nullopt);
  EXPECT_EQ(readFile(""), std::nullopt);
  writeBytes(dir / "empty.txt", "");
  EXPECT_EQ(readFile(dir / "empty.txt"), std::string());
}

TEST(FileTest, ReadsAndWritesRawBytes) {
  TempDir dir;
  const std::string content("a\r\nb\0c\x81\xFF\n\x1A", 10);
  ASSERT_TRUE(writeFile(dir / "f.txt", content));
  EXPECT_EQ(readFile(dir / "f.txt"), content);
  EXPECT_EQ(readBytes(dir / "f.txt"), content);
  ASSERT_TRUE(writeFile(dir / "f.txt", "x"));
  EXPECT_EQ(readBytes(dir / "f.txt"), "x");
  EXPECT_FALSE(writeFile("", "x"));
  EXPECT_FALSE(writeFile(dir / "no/such/dir/f.txt", "x"));
  EXPECT_FALSE(writeFile(dir.path(), "x"));  // a directory
}

// The names in dir, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const ListedEntry& entry : listEntries(dir, kAttrDirectory | kAttrArchive)) {
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileTest, WriteLeavesNoTemporaryFile) {
  TempDir dir;
  writeBytes(dir / "f.txt", "old");
  ASSERT_TRUE(writeFile(dir / "f.txt", "new"));
  ASSERT_TRUE(writeFile(dir / "g.txt", "new file"));
  EXPECT_FALSE(writeFile(dir / "no/such/dir/f.txt", "x"));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"f.txt", "g.txt"}));
}

// A staged replacement sits beside its file under a temporary name until it
// is placed; dropped, it goes; placed, it is the file's content, once.
TEST(FileTest, StagedReplacementsArePlacedOrLeaveNothing) {
  TempDir dir;
  writeBytes(dir / "a.txt", "old a");
  writeBytes(dir / "b.txt", "old b");
  auto a = stageFile(dir / "a.txt", "new a");
  auto created = stageFile(dir / "new.txt", "new file");
  ASSERT_TRUE(a && created);
  {
    auto dropped = stageFile(dir / "b.txt", "new b");
    ASSERT_TRUE(dropped);
    const std::vector<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), isTemporaryFileName), 3);
    EXPECT_EQ(readBytes(dir / "a.txt"), "old a");
    EXPECT_FALSE(fileExists(dir / "new.txt"));
  }
  EXPECT_EQ(namesIn(dir.path()).size(), 4u);
  EXPECT_TRUE(a->place());
  EXPECT_TRUE(created->place());
  EXPECT_FALSE(a->place()) << "placed once";
  EXPECT_EQ(readBytes(dir / "a.txt"), "new a");
  EXPECT_EQ(readBytes(dir / "b.txt"), "old b");
  EXPECT_EQ(readBytes(dir / "new.txt"), "new file");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "new.txt"}));

  // What writeFile refuses is not staged, and leaves nothing behind.
  writeBytes(dir / "ro.txt", "old");
  makeReadOnly(dir / "ro.txt");
  EXPECT_EQ(stageFile(dir / "ro.txt", "x"), std::nullopt);
  EXPECT_EQ(stageFile(dir / "no/such/dir/f.txt", "x"), std::nullopt);
  EXPECT_EQ(stageFile(dir.path(), "x"), std::nullopt);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "new.txt", "ro.txt"}));
}

// A writer that flushes the file system once for many files skips each file's
// own flush only when the system confirmed that flush; every way of placing
// puts the content in place alike.
TEST(FileTest, EveryWayOfPlacingPutsTheContentInPlace) {
  using Placing = StagedFile::Placing;
  TempDir dir;
  for (const Placing placing :
       {Placing::kFlushFirst, Placing::kFlushedAlready, Placing::kWithoutFlush}) {
    const std::string name = dir / ("f" + std::to_string(static_cast<int>(placing)) + ".txt");
    writeBytes(name, "old");
    std::optional<StagedFile> staged = stageFile(name, "new");
    ASSERT_TRUE(staged);
    if (placing == Placing::kFlushedAlready) {
#ifdef _WIN32
      EXPECT_FALSE(flushFileSystem(dir.path())) << "each file is flushed as it is written";
#else
      EXPECT_TRUE(flushFileSystem(dir.path()));
#endif
    }
    EXPECT_TRUE(staged->place(placing));
    EXPECT_EQ(readBytes(name), "new");
    EXPECT_TRUE(flushWritten(name));
  }
  EXPECT_FALSE(flushFileSystem(dir / "no-such-folder"));
  const std::optional<FolderHandle> folder = FolderHandle::open(dir.path());
  ASSERT_TRUE(folder);
#ifdef _WIN32
  EXPECT_FALSE(flushFileSystemAt(*folder));
#else
  EXPECT_TRUE(flushFileSystemAt(*folder));
#endif
}

// A content handed over in pieces, small and large (past the blocks the
// pieces are gathered in), lands whole and in order; a maker that gives up
// leaves the file as it was and nothing beside it.
TEST(FileTest, ContentInPiecesIsStagedWholeOrNotAtAll) {
  TempDir dir;
  writeBytes(dir / "r.json", "journal");
  std::string expected;
  const auto produce = [&expected](size_t pieces) {
    return [&expected, pieces](const PieceSink& sink) {
      expected.clear();
      for (size_t i = 0; i < pieces; ++i) {
        const std::string piece = i % 100 == 99
                                      ? std::string(70000, static_cast<char>('a' + i % 26))
                                      : "piece " + std::to_string(i) + "\n";
        expected += piece;
        if (!sink(piece)) return false;
      }
      return true;
    };
  };
  auto staged = stageFileFrom(dir / "r.json", produce(1000));
  ASSERT_TRUE(staged && staged->place());
  EXPECT_EQ(readBytes(dir / "r.json"), expected);

  const std::string whole = expected;
  EXPECT_EQ(
      stageFileFrom(dir / "r.json", [](const PieceSink& sink) { return sink("half") && false; }),
      std::nullopt);
  EXPECT_EQ(readBytes(dir / "r.json"), whole);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"r.json"}));
}

TEST(FileTest, ReadOnlyFileIsNotWritableEvenForAdministrators) {
  TempDir dir;
  const std::string path = dir / "ro.txt";
  writeBytes(path, "old");
  writeBytes(dir / "src.txt", "new");
  makeReadOnly(path);
  EXPECT_FALSE(writeFile(path, "new"));
  EXPECT_FALSE(copyFile(dir / "src.txt", path));
  EXPECT_EQ(readBytes(path), "old");
  EXPECT_EQ(fileAttributes(path) & kAttrReadOnly, kAttrReadOnly);
  // A read-only file can still be read, copied and removed.
  ASSERT_TRUE(copyFile(path, dir / "copy.txt"));
  EXPECT_EQ(readBytes(dir / "copy.txt"), "old");
  EXPECT_TRUE(removeFile(dir / "copy.txt"));
  EXPECT_TRUE(removeFile(path));
  EXPECT_FALSE(fileExists(path));
  EXPECT_FALSE(removeFile(path));
}

TEST(FileTest, CopyReplacesTargetAndFailsOnMissingSource) {
  TempDir dir;
  writeBytes(dir / "a", "source");
  writeBytes(dir / "b", "old target, longer");
  ASSERT_TRUE(copyFile(dir / "a", dir / "b"));
  EXPECT_EQ(readBytes(dir / "b"), "source");
  EXPECT_EQ(readBytes(dir / "a"), "source");
  EXPECT_FALSE(copyFile(dir / "missing", dir / "c"));
  EXPECT_FALSE(copyFile("", dir / "c"));
  EXPECT_FALSE(copyFile(dir.path(), dir / "c"));  // a directory is no source
  EXPECT_FALSE(fileExists(dir / "c"));
}

// Appending adds at the end of a file that exists, and creates none.
TEST(FileTest, AppendAddsToTheEndOfAnExistingFileOnly) {
  TempDir dir;
  writeBytes(dir / "j", "first\n");
  ASSERT_TRUE(appendToFile(dir / "j", "second\n"));
  ASSERT_TRUE(appendToFile(dir / "j", ""));
  EXPECT_EQ(readBytes(dir / "j"), "first\nsecond\n");
  EXPECT_FALSE(appendToFile(dir / "missing", "x"));
  EXPECT_FALSE(fileExists(dir / "missing"));
  EXPECT_FALSE(appendToFile(dir.path(), "x"));  // a folder takes nothing
}

// A plain file is a regular file itself: no folder, nothing missing, no link.
TEST(FileTest, PlainFileIsARegularFileItself) {
  TempDir dir;
  writeBytes(dir / "f", "x");
  makeDirectory(dir / "d");
  EXPECT_TRUE(isPlainFile(dir / "f"));
  EXPECT_FALSE(isPlainFile(dir / "d"));
  EXPECT_FALSE(isPlainFile(dir / "missing"));
  EXPECT_FALSE(isPlainFile(""));
#ifndef _WIN32
  ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(isPlainFile(dir / "link"));
#endif
}

TEST(FileTest, ExistsAndAttributesOfPlainEntries) {
  TempDir dir;
  writeBytes(dir / "f.txt", "x");
  makeDirectory(dir / "d");

  EXPECT_TRUE(fileExists(dir / "f.txt"));
  EXPECT_TRUE(fileExists(dir / "d"));
  EXPECT_FALSE(fileExists(dir / "missing"));
  EXPECT_FALSE(fileExists(""));

  EXPECT_EQ(fileAttributes(dir / "d"), kAttrDirectory);
  EXPECT_EQ(fileAttributes(dir / "f.txt"), kAttrArchive);
  EXPECT_EQ(fileAttributes(dir / "missing"), -1);
  EXPECT_EQ(fileAttributes(""), -1);
  EXPECT_FALSE(isLink(dir / "d"));
  EXPECT_FALSE(isLink(dir / "f.txt"));
}

TEST(FileTest, ChineseNamesRoundTrip) {
  TempDir dir;
  // 誠 ends in the byte of "\" in GBK; 服务端 is plain.
  const std::string path = dir / "服务端/誠/商人.txt";
  makeDirectory(dir / "服务端/誠");
  ASSERT_TRUE(writeFile(path, gbk("内容")));
  EXPECT_EQ(readFile(path), gbk("内容"));
  EXPECT_EQ(fileAttributes(dir / "服务端/誠"), kAttrDirectory);
  ASSERT_TRUE(copyFile(path, path + ".bak1"));
  EXPECT_TRUE(fileExists(dir / "服务端/誠/商人.txt.bak1"));

  DirectorySearch search;
  std::vector<std::string> names;
  for (std::string name = search.findFile(dir / "服务端/誠/*.*", kAttrArchive); !name.empty();
       name = search.findFile("", kAttrArchive)) {
    names.push_back(gbkToUtf8(*nativeToGbk(name)).value_or("?"));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"商人.txt", "商人.txt.bak1"}));
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(displayPath(path),
            displayPath(dir.path()) + sep + "服务端" + sep + "誠" + sep + "商人.txt");
  EXPECT_EQ(dir.relative(path), "服务端/誠/商人.txt");
}

TEST(DirectorySearchTest, ListsDirectoriesAndFilesThenCloses) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  makeDirectory(dir / "d");

  DirectorySearch search;
  std::vector<std::string> names;
  std::string pattern = dir.path();
  pattern += kPathSeparator;
  pattern += "*.*";
  for (std::string name = search.findFile(pattern, 48); !name.empty();
       name = search.findFile("", 48)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "d"}));
  EXPECT_EQ(search.findFile("", 48), "");  // closed after the last entry
  EXPECT_FALSE(search.openFailed());
  EXPECT_TRUE(search.skipped().empty());

  // Directories only: the file does not pass the mask.
  names.clear();
  for (std::string name = search.findFile(pattern, kAttrDirectory); !name.empty();
       name = search.findFile("", kAttrDirectory)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "d"}));

  EXPECT_EQ(search.findFile(dir / "missing/*.*", 48), "");
  EXPECT_TRUE(search.openFailed());
  search.closeFind();  // closing a closed search is harmless
  EXPECT_EQ(search.findFile("", 48), "");
}

// What the listing tells of each entry is what a look at its path tells,
// less the read-only bit.
TEST(DirectorySearchTest, EntriesCarryTheirAttributes) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  writeBytes(dir / "ro.txt", "x");
  makeReadOnly(dir / "ro.txt");
  makeDirectory(dir / "d");
  const auto entries = listEntries(dir.path(), kAttrMask | kAttrNormal);
  EXPECT_EQ(entries, (std::vector<ListedEntry>{{"a.txt", kAttrArchive, Link::kNo},
                                               {"d", kAttrDirectory, Link::kNo},
                                               {"ro.txt", kAttrArchive, Link::kNo}}));
  for (const ListedEntry& entry : entries) {
    const std::string path = dir / entry.name;
    EXPECT_EQ(entry.attributes, fileAttributes(path) & ~kAttrReadOnly) << entry.name;
    EXPECT_EQ(entry.link == Link::kYes, isLink(path)) << entry.name;
  }
  // A mask of the read-only bit alone still finds the read-only file only.
  EXPECT_EQ(listEntries(dir.path(), kAttrReadOnly),
            (std::vector<ListedEntry>{{"ro.txt", kAttrArchive, Link::kNo}}));
}

// Entries are opened through the folder held; a file is no folder, a folder
// no file to read, and a listing through the handle is of the folder held,
// never of another that took its name since.
TEST(FolderHandleTest, OpensAndListsTheFolderHeld) {
  TempDir dir;
  writeBytes(dir / "top/sub/a.txt", "abc");
  writeBytes(dir / "top/f.txt", "12345");
  writeBytes(dir / "top/gone.txt", "x");
  const std::string top = dir / "top";
  auto folder = FolderHandle::open(top);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->id(), folderId(top));
  // A copy of the handle is the same folder: checks through it compare alike.
  const auto copy = folder->duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->id(), folder->id());
  EXPECT_FALSE(FolderHandle::open(dir / "top/f.txt"));
  EXPECT_FALSE(FolderHandle::open(dir / "missing"));

  {
    auto sub = folder->openChild("sub", dir / "top/sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->id(), folderId(dir / "top/sub"));
    auto file = sub->openFile("a.txt", dir / "top/sub/a.txt");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->status().regular);
    EXPECT_EQ(file->status().stamp, fileStamp(dir / "top/sub/a.txt"));
    // A buffer that held a longer file before gives this file's bytes only.
    std::string buffer = "left over from a longer file";
    EXPECT_EQ(file->readInto(buffer), std::string_view("abc"));
  }
  EXPECT_FALSE(folder->openChild("f.txt", dir / "top/f.txt"));
  EXPECT_NE(lastSystemError(), linkError());
  EXPECT_FALSE(folder->openChild("missing", dir / "top/missing"));
  EXPECT_FALSE(folder->openFile("missing.txt", dir / "top/missing.txt"));
  auto asFile = folder->openFile("sub", dir / "top/sub");
  std::string buffer;
  EXPECT_TRUE(!asFile || !asFile->readInto(buffer));
  asFile.reset();
  EXPECT_TRUE(folder->removeFile("gone.txt", dir / "top/gone.txt"));
  EXPECT_FALSE(fileExists(dir / "top/gone.txt"));
  EXPECT_FALSE(folder->removeFile("gone.txt", dir / "top/gone.txt"));

  // Another folder takes the name of the one held.
  std::error_code error;
  std::filesystem::rename(top, dir / "moved", error);
  if (error) GTEST_SKIP() << "this system keeps a folder held open from being renamed";
  writeBytes(dir / "top/other.txt", "x");
  DirectorySearch search;
  std::vector<std::string> names;
  for (std::string name = search.findFile(*folder, top + kPathSeparator, kAttrMask | kAttrNormal);
       !name.empty(); name = search.findFile("", kAttrMask | kAttrNormal)) {
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Where the listing goes by the path, the search fails instead.
  if (!search.openFailed()) {
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt", "sub"}));
  } else {
    EXPECT_TRUE(names.empty());
  }
  EXPECT_FALSE(folder->openFile("other.txt", dir / "top/other.txt"));
}

// What is written through a folder held: replacements staged beside their
// file and placed, copies that claim only a free name and keep their
// original's modification time; a failure leaves nothing beside.
TEST(FolderFilesTest, WritesThroughTheFolderHeld) {
  TempDir dir;
  writeBytes(dir / "a.txt", "old a");
  writeBytes(dir / "b.txt", "old b");
  writeBytes(dir / "a.txt.bak1", "someone's backup");
  const std::optional<FolderHandle> folder = FolderHandle::open(dir.path());
  ASSERT_TRUE(folder.has_value());

  EXPECT_TRUE(existsAt(*folder, "a.txt", dir / "a.txt"));
  EXPECT_FALSE(existsAt(*folder, "none.txt", dir / "none.txt"));
  EXPECT_EQ(entryStampAt(*folder, "a.txt", dir / "a.txt"), fileStamp(dir / "a.txt"));
  EXPECT_EQ(entryStampAt(*folder, "none.txt", dir / "none.txt"), std::nullopt);

  const std::optional<int64_t> time = modifiedTimeAt(*folder, "a.txt", dir / "a.txt");
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(copyToNewFileAt(*folder, "a.txt", dir / "a.txt", "a.txt.bak1", dir / "a.txt.bak1",
                            Flush::kLater),
            NewCopy::kTaken);
  EXPECT_EQ(readBytes(dir / "a.txt.bak1"), "someone's backup");
  EXPECT_EQ(copyToNewFileAt(*folder, "a.txt", dir / "a.txt", "a.txt.bak2", dir / "a.txt.bak2",
                            Flush::kLater),
            NewCopy::kMade);
  EXPECT_TRUE(flushCopyAt(*folder, "a.txt.bak2", dir / "a.txt.bak2"));
  EXPECT_EQ(readBytes(dir / "a.txt.bak2"), "old a");
  EXPECT_EQ(modifiedTimeAt(*folder, "a.txt.bak2", dir / "a.txt.bak2"), time);
  EXPECT_EQ(copyToNewFileAt(*folder, "none.txt", dir / "none.txt", "none.txt.bak1",
                            dir / "none.txt.bak1", Flush::kNow),
            NewCopy::kFailed);

  std::optional<StagedFile> a = stageFileAt(*folder, "a.txt", dir / "a.txt", "new a");
  ASSERT_TRUE(a.has_value());
  {
    std::optional<StagedFile> dropped = stageFileAt(*folder, "b.txt", dir / "b.txt", "new b");
    ASSERT_TRUE(dropped.has_value());
  }
  EXPECT_EQ(stageFileAt(*folder, "none.txt", dir / "none.txt", "x"), std::nullopt);
  EXPECT_EQ(readBytes(dir / "a.txt"), "old a");
  EXPECT_TRUE(a->place());
  EXPECT_EQ(readBytes(dir / "a.txt"), "new a");
  EXPECT_EQ(readBytes(dir / "b.txt"), "old b");
  EXPECT_EQ(test::listFiles(dir.path()),
            (std::vector<std::string>{"a.txt", "a.txt.bak1", "a.txt.bak2", "b.txt"}));
}

TEST(FileStatusTest, OneLookThenTheRead) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  writeBytes(path, "content");
  const auto status = fileStatus(path);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->regular);
  EXPECT_EQ(status->stamp.size, 7u);
  EXPECT_EQ(fileStamp(path), status->stamp);
  EXPECT_EQ(readFile(path, *status), std::string("content"));

  const auto folder = fileStatus(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->regular);
  EXPECT_EQ(readFile(dir.path(), *folder), std::nullopt);
  EXPECT_EQ(fileStatus(dir / "missing"), std::nullopt);
  EXPECT_EQ(fileStatus(""), std::nullopt);
  EXPECT_EQ(readFile(dir / "missing", *status), std::nullopt);
  EXPECT_EQ(readFile("", *status), std::nullopt);
  writeBytes(dir / "empty.txt", "");
  EXPECT_EQ(readFile(dir / "empty.txt", *fileStatus(dir / "empty.txt")), std::string());
}

// A file written between the look and the read is read whole as it now is,
// longer or shorter; its stamp tells that it changed.
TEST(FileStatusTest, FileChangedAfterTheLookIsReadAsItIs) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const std::string longer(200000, 'x');
  for (const std::string& now :
       {longer, std::string("short"), std::string(), std::string("1234567")}) {
    writeBytes(path, "content");
    const auto status = fileStatus(path);
    ASSERT_TRUE(status);
    writeBytes(path, now);
    EXPECT_EQ(readFile(path, *status), now) << now.size();
  }
}

TEST(PathTest, SeparatorAtTheEnd) {
  const std::string sep(1, kPathSeparator);
  EXPECT_TRUE(endsWithSeparator(sep));
  EXPECT_TRUE(endsWithSeparator("a" + sep));
  EXPECT_FALSE(endsWithSeparator(""));
  EXPECT_FALSE(endsWithSeparator("a" + sep + "b"));
  EXPECT_TRUE(endsWithSeparator(gbk("誠") + sep));
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A failed call leaves the system's reason, which reads as a few words: what
// a run appends to the failure it reports.
TEST(PlatformErrorTest, FailuresLeaveTheSystemsReasonInWords) {
  TempDir dir;
  writeBytes(dir / "ro.txt", "keep");
  makeReadOnly(dir / "ro.txt");
  struct Case {
    const char* name;
    std::function<bool()> fails;
    const char* reason;
  } cases[] = {
      {"write to a read-only file", [&] { return !writeFile(dir / "ro.txt", "new"); }, "权限不够"},
      {"stage over a read-only file", [&] { return !stageFile(dir / "ro.txt", "new"); },
       "权限不够"},
      {"copy over a read-only file", [&] { return !copyFile(dir / "ro.txt", dir / "ro.txt"); },
       "权限不够"},
      {"read a missing file", [&] { return !readFile(dir / "missing.txt"); }, "文件不存在"},
      {"look at a missing file", [&] { return !fileStatus(dir / "missing.txt"); }, "文件不存在"},
      {"copy a missing file", [&] { return !copyFile(dir / "missing.txt", dir / "b.txt"); },
       "文件不存在"},
      {"write into a missing folder", [&] { return !writeFile(dir / "no/a.txt", "new"); },
       "文件不存在"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.fails()) << c.name;
    EXPECT_EQ(systemErrorText(lastSystemError()), c.reason) << c.name;
  }
  EXPECT_EQ(systemErrorText(accessDeniedError()), "权限不够");
  EXPECT_EQ(systemErrorText({}), "");
  EXPECT_EQ(systemErrorText({98765}), "系统错误 98765");
  EXPECT_EQ(readBytes(dir / "ro.txt"), "keep");
}

}  // namespace
}  // namespace qx
