// Windows-only behaviour of the platform layer: the real attribute bits, links,
// long paths, drive roots, GBK paths and names outside GBK, starting a program.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::isLink;
using test::makeDirectory;
using test::readBytes;
using test::setAttributeBits;
using test::TempDir;
using test::writeBytes;

// The four attribute bits a file can carry besides the directory bit; with the Windows values 1,
// 2, 4 and 32 they sum to the 39 expected for all.txt below.
constexpr DWORD kFourBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::wstring systemPath(const std::string& gbkPath) {
  // The extended-length prefix makes the wide Win32 calls take the path as it stands, past 260
  // characters; gbkPath must have a wide form, because the converted result is dereferenced
  // without a check.
  return L"\\\\?\\" + *gbkToWide(gbkPath);
}

// findFile starts a search with a pattern and continues it when given an empty pattern, and an
// empty name ends the walk; sorting makes the result comparable whatever order the file system
// returns.
std::vector<std::string> listAll(const std::string& dir, int mask) {
  DirectorySearch search;
  std::vector<std::string> names;
  for (std::string name = search.findFile(dir + "\\*.*", mask); !name.empty();
       name = search.findFile("", mask)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsFileTest, AttributesAreTheRealBitsReducedToFive) {
  TempDir dir;
  enum class Kind { kFile, kFolder };
  // expected is the value fileAttributes must give, in the Windows bit values: the folder "dr" has
  // 16 for the directory plus 1 for read-only, which makes 17.
  struct Entry {
    const char* name;
    Kind kind;
    DWORD bits;
    int expected;
  } cases[] = {
      {"plain.txt", Kind::kFile, FILE_ATTRIBUTE_ARCHIVE, 32},
      {"cleared.txt", Kind::kFile, 0, 0},
      {"ro.txt", Kind::kFile, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 33},
      {"hidden.txt", Kind::kFile, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 34},
      {"system.txt", Kind::kFile, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 36},
      {"all.txt", Kind::kFile, kFourBits, 39},
      {"d", Kind::kFolder, 0, 16},
      {"dh", Kind::kFolder, FILE_ATTRIBUTE_HIDDEN, 18},
      {"ds", Kind::kFolder, FILE_ATTRIBUTE_SYSTEM, 20},
      {"dr", Kind::kFolder, FILE_ATTRIBUTE_READONLY, 17},
      {"da", Kind::kFolder, FILE_ATTRIBUTE_ARCHIVE, 48},
  };
  std::vector<std::string> notKept;
  for (const Entry& c : cases) {
    const std::string path = dir / c.name;
    if (c.kind == Kind::kFolder) {
      makeDirectory(path);
    } else {
      writeBytes(path, "x");
    }
    // Bits outside the five, such as "not indexed", are dropped.
    if (!setAttributeBits(path, c.bits, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) {
      notKept.push_back(c.name);
      continue;
    }
    EXPECT_EQ(fileAttributes(path), c.expected) << c.name;
    EXPECT_TRUE(fileExists(path)) << c.name;
  }
  // The entries whose bits were not kept are listed in the test's report, so that a pass with
  // skipped cases can still be seen.
  if (!notKept.empty()) {
    std::string list;
    for (const auto& name : notKept) list += " " + name;
    ::testing::Test::RecordProperty("bits_not_kept_by_file_system", list);
  }
}

TEST(WindowsDirectorySearchTest, MaskTestsTheFullAttributes) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  writeBytes(dir / "b.txt", "x");
  writeBytes(dir / "h.txt", "x");
  makeDirectory(dir / "d");
  makeDirectory(dir / "hd");
  ASSERT_TRUE(setAttributeBits(dir / "h.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(setAttributeBits(dir / "hd", FILE_ATTRIBUTE_HIDDEN));
  // Some volumes keep the archive bit; the expected lists below therefore depend on whether
  // clearing it worked.
  const bool archiveCleared = setAttributeBits(dir / "b.txt", 0);

  // 48: directories (hidden ones too) and files with the archive bit.
  std::vector<std::string> expected = {".", "..", "a.txt", "d", "h.txt", "hd"};
  // Index 3 is just after "a.txt", which keeps the list sorted when b.txt still has its archive
  // bit.
  if (!archiveCleared) expected.insert(expected.begin() + 3, "b.txt");
  // An entry matches when it shares any bit with the mask: "." and ".." and both folders match by
  // the directory bit 16, and a.txt and h.txt by the archive bit 32.
  EXPECT_EQ(listAll(dir.path(), 48), expected);
  // "." and ".." are not hidden, so only the two entries given the hidden bit match.
  EXPECT_EQ(listAll(dir.path(), kAttrHidden), (std::vector<std::string>{"h.txt", "hd"}));
  // Every entry, whatever its bits, for a walk that must see every file.
  EXPECT_EQ(listAll(dir.path(), kAttrMask | kAttrNormal),
            (std::vector<std::string>{".", "..", "a.txt", "b.txt", "d", "h.txt", "hd"}));
}

TEST(WindowsFileTest, WriteAndCopyKeepTheTargetsAttributes) {
  TempDir dir;
  const std::string hidden = dir / "hidden.txt";
  writeBytes(hidden, "old");
  // The second call is tried only when the first fails, for volumes that will not clear the
  // archive bit.
  ASSERT_TRUE(setAttributeBits(hidden, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) ||
              setAttributeBits(
                  hidden, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(writeFile(hidden, "new"));
  EXPECT_EQ(readBytes(hidden), "new");
  // A changed file carries the archive bit, so that backup programs see it.
  EXPECT_EQ(fileAttributes(hidden), kAttrHidden | kAttrSystem | kAttrArchive);

  ASSERT_TRUE(writeFile(dir / "new.txt", "x"));
  EXPECT_EQ(fileAttributes(dir / "new.txt"), kAttrArchive);

  // A copy onto an existing file keeps that file's bits; a new copy takes the source's.
  writeBytes(dir / "plain.txt", "plain");
  // plain.txt takes the content of hidden.txt but keeps only its own archive bit, as the next
  // lines check.
  ASSERT_TRUE(copyFile(hidden, dir / "plain.txt"));
  EXPECT_EQ(readBytes(dir / "plain.txt"), "new");
  EXPECT_EQ(fileAttributes(dir / "plain.txt"), kAttrArchive);
  ASSERT_TRUE(copyFile(hidden, hidden + ".bak1"));
  EXPECT_EQ(fileAttributes(hidden + ".bak1"), kAttrHidden | kAttrSystem | kAttrArchive);
  // Copying back onto hidden.txt leaves its hidden and system bits in place.
  ASSERT_TRUE(copyFile(dir / "plain.txt", hidden));
  EXPECT_EQ(fileAttributes(hidden), kAttrHidden | kAttrSystem | kAttrArchive);

  // The full mask shows that no stray or temporary file was left beside the targets.
  std::vector<std::string> names = listAll(dir.path(), kAttrMask | kAttrNormal);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "hidden.txt", "hidden.txt.bak1", "new.txt",
                                             "plain.txt"}));
}

TEST(WindowsFileTest, PathsLongerThan260Characters) {
  TempDir dir;
  std::string relative = "Envir";
  for (int i = 0; i < 6; ++i)
    relative += "/" + std::string(40, static_cast<char>('a' + i)) + "脚本";
  const std::string folder = dir / relative;
  // The check over 300 bytes keeps the path past 260 characters whatever length the temporary
  // folder has.
  ASSERT_GT(folder.size(), 300u);
  makeDirectory(folder);
  const std::string file = folder + "\\" + gbk("商人.txt");

  ASSERT_TRUE(writeFile(file, "long"));
  EXPECT_EQ(readFile(file), "long");
  EXPECT_TRUE(fileExists(file));
  EXPECT_EQ(fileAttributes(file), kAttrArchive);
  EXPECT_EQ(fileAttributes(folder), kAttrDirectory);
  ASSERT_TRUE(copyFile(file, file + ".bak1"));
  EXPECT_EQ(readFile(file + ".bak1"), "long");
  EXPECT_EQ(listAll(folder, 48),
            (std::vector<std::string>{".", "..", gbk("商人.txt"), gbk("商人.txt.bak1")}));
  // The ".." removes the file's own name, so the file name appended after it gives back the same
  // path.
  EXPECT_EQ(absolutePath(file + "\\..\\" + gbk("商人.txt")), file);
  EXPECT_TRUE(removeFile(file + ".bak1"));
  EXPECT_FALSE(fileExists(file + ".bak1"));
}

// A drive root keeps its trailing separator, because "D:" alone names a drive's current folder;
// other paths drop the trailing separators, repeated ones included.
TEST(WindowsPathTest, DriveRootsKeepTheirSeparator) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"D:\\", "D:\\"},
      {"D:/", "D:\\"},
      {"D:\\Envir\\..\\", "D:\\"},
      {"D:\\服务端\\\\", "D:\\服务端"},
      {"D:/服务端/Envir/", "D:\\服务端\\Envir"},
      {"D:\\誠\\", "D:\\誠"},  // the last byte of 誠 is that of "\"
      {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absolutePath(gbk(c.in)), gbk(c.out)) << c.in;
  }
  EXPECT_TRUE(endsWithSeparator("D:\\"));
  EXPECT_TRUE(endsWithSeparator("D:/"));
  // The trailing byte of 誠 belongs to a double-byte character, so it is not taken as a separator.
  EXPECT_FALSE(endsWithSeparator(gbk("D:\\誠")));
  EXPECT_TRUE(endsWithSeparator(gbk("D:\\誠\\")));
  EXPECT_FALSE(endsWithSeparator("D:"));
  EXPECT_EQ(kPathSeparator, '\\');
}

// On Windows the native form of a path is GBK, so each conversion below returns its input
// unchanged.
TEST(WindowsPathTest, NativePathsAreGbk) {
  const std::string path = gbk("D:\\服务端\\Envir\\商人.txt");
  EXPECT_EQ(windowsPathOf(path), path);
  EXPECT_EQ(nativeToGbk(path), path);
  EXPECT_EQ(nativePathOfServerPath(path), path);
  EXPECT_EQ(nativeFromGbk(gbk("誠\\a")), gbk("誠\\a"));
  EXPECT_EQ(displayPath(path), "D:\\服务端\\Envir\\商人.txt");
  // A byte that is not valid GBK is shown as a backslash-x escape instead of being dropped.
  EXPECT_EQ(displayPath("D:\\\xFF"), "D:\\\\xFF");
  EXPECT_EQ(pathFromArgument("D:\\服务端"), gbk("D:\\服务端"));
  EXPECT_EQ(pathFromArgument("D:\\\xF0\x9F\x98\x80"), std::nullopt);  // no GBK form
  EXPECT_EQ(readFile("D:\\\xFF"), std::nullopt);                      // no GBK
}

TEST(WindowsDirectorySearchTest, NamesOutsideGbkAreReportedNotReturned) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  // The names made below have no GBK form, so they can only be created through the wide API.
  const std::wstring base = systemPath(dir.path());
  HANDLE h = CreateFileW((base + L"\\\U0001F600.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(CreateDirectoryW((base + L"\\\uD55C\uAD6D").c_str(), nullptr));  // Korean

  DirectorySearch search;
  std::vector<std::string> names;
  for (std::string name = search.findFile(dir / "*.*", 48); !name.empty();
       name = search.findFile("", 48)) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt"}));
  std::vector<std::pair<std::string, int>> skipped;
  for (const auto& entry : search.skipped()) skipped.emplace_back(entry.name, entry.attributes);
  std::sort(skipped.begin(), skipped.end());
  // Each skipped entry keeps its name as UTF-8 with its attributes: 16 for the folder, and 32 for
  // the file, because the new file gains the archive bit.
  EXPECT_EQ(skipped,
            (std::vector<std::pair<std::string, int>>{{"한국", 16}, {"\xF0\x9F\x98\x80.txt", 32}}));
  // A new search forgets them.
  makeDirectory(dir / "empty");
  // Starting a search clears the skipped list of the search before.
  search.findFile(dir / "empty/*.*", 48);
  EXPECT_TRUE(search.skipped().empty());
}

TEST(WindowsFileTest, LinksAreReparsePointsAndWrittenThrough) {
  TempDir dir;
  writeBytes(dir / "real.txt", "old");
  makeDirectory(dir / "real");
  const std::wstring base = systemPath(dir.path());
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The results are not checked here; whether the links exist is tested next, so a system without
  // the right to create them skips the test instead of failing it.
  CreateSymbolicLinkW((base + L"\\link.txt").c_str(), (base + L"\\real.txt").c_str(), unprivileged);
  CreateSymbolicLinkW((base + L"\\linkdir").c_str(), (base + L"\\real").c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
  if (!fileExists(dir / "link.txt") || !fileExists(dir / "linkdir")) {
    GTEST_SKIP() << "this system does not let the test create symbolic links";
  }
  EXPECT_TRUE(isLink(dir / "linkdir"));
  EXPECT_TRUE(isLink(dir / "link.txt"));
  EXPECT_FALSE(isLink(dir / "real"));
  // The link to a folder reports the directory bit, so a walk can treat it as a folder.
  EXPECT_EQ(fileAttributes(dir / "linkdir") & kAttrDirectory, kAttrDirectory);
  // Writing through the link changes the target and leaves the link itself in place.
  ASSERT_TRUE(writeFile(dir / "link.txt", "new"));
  EXPECT_TRUE(isLink(dir / "link.txt"));
  EXPECT_EQ(readBytes(dir / "real.txt"), "new");
}

TEST(WindowsRunProgramTest, CommandLineIsTheWordsJoinedWithoutQuotes) {
  TempDir dir;
  // Chinese and a space: the program takes the rest of its line as one name.
  const std::string target = dir / "输出 文件.txt";
  // The probe program is expected to write its command line into the file the rest of its line
  // names; the space in the name shows that no quotes are added.
  ASSERT_TRUE(runProgram({"qx_program_probe.exe", target}));
  // The program runs on its own; wait for the file it writes (for minutes at
  // most, so that a broken start fails the test instead of hanging it).
  for (int i = 0; i < 6000 && !fileExists(target); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fileExists(target));
  // The file holds the joined line, the path in its displayed UTF-8 form.
  EXPECT_EQ(readBytes(target), "qx_program_probe.exe " + displayPath(target));

  // A program that cannot be found, an empty word list and an empty program name each give false.
  EXPECT_FALSE(runProgram({"qx_no_such_program.exe", target}));
  EXPECT_FALSE(runProgram({}));
  EXPECT_FALSE(runProgram({""}));
}

}  // namespace
}  // namespace qx
