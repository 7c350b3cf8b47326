/*
 * Windows-only tests of how a run walks a tree: which folders it enters by their attribute bits,
 * how it treats links, names that GBK cannot hold, paths past 260 characters and a drive root as
 * the chosen folder. Each test builds its tree through the RunTest fixture, whose file() writes
 * GBK bytes below dir, then calls run(). run() converts with FakeConverter, which renames
 * "DelMonHp " and appends each path it is given to paths. ScratchDrive supplies a drive root the
 * drive-root test can fill and empties it again when done.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>

#include "convert/rules.h"
#include "platform/encoding.h"
#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "run/keywords.h"
#include "run/log_test_util.h"
#include "run/pending_backups.h"
#include "run/restore.h"
#include "run/run.h"
#include "run/run_test_fixture.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::setAttributeBits;

// Each folder's attribute bits, paired with whether the walk should enter it: a hidden or system
// bit keeps a folder out, while archive and read-only bits do not.
TEST_F(RunTest, WindowsDirectoriesEnteredByTheirAttributesAndEveryFileSeen) {
  const struct {
    const char* name;
    DWORD bits;
    bool entered;
  } dirs[] = {
      {"plain", 0, true},
      {"archive", FILE_ATTRIBUTE_ARCHIVE, true},
      {"readonly", FILE_ATTRIBUTE_READONLY, true},
      {"hidden", FILE_ATTRIBUTE_HIDDEN, false},
      {"system", FILE_ATTRIBUTE_SYSTEM, false},
      {"hiddenarchive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false},
  };
  // Relative paths of the scripts the run should convert; both lists are sorted before comparing
  // because this test does not check the walk's order.
  std::vector<std::string> expected;
  for (const auto& d : dirs) {
    const std::string script = std::string("Envir/") + d.name + "/a.txt";
    file(script, "DelMonHp 1");
    const std::string folder = dir / (std::string("Envir/") + d.name);
    setAttributeBits(folder, d.bits);
    if (d.entered) {
      expected.push_back(script);
    } else {
      // Hidden and system bits are what keeps a directory out; they must hold.
      ASSERT_NE(fileAttributes(folder) & (kAttrHidden | kAttrSystem), 0) << d.name;
    }
  }
  // Files are seen whatever their bits, a cleared archive bit included.
  file("Envir/cleared.txt", "DelMonHp 1");
  // Clearing every bit on a file shows that files are not filtered by the archive bit the way
  // folders are filtered by hidden and system.
  setAttributeBits(dir / "Envir/cleared.txt", 0);
  file("Envir/hidden.txt", "DelMonHp 1");
  ASSERT_TRUE(
      setAttributeBits(dir / "Envir/hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  expected.push_back("Envir/cleared.txt");
  expected.push_back("Envir/hidden.txt");
  std::sort(expected.begin(), expected.end());

  // Backups are on so that hidden.txt.bak1 exists for the attribute check below.
  const RunResult result = run({.backup = true});
  std::vector<std::string> files;
  for (const auto& row : result.rows) files.push_back(dir.relative(row.file));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  // Folders left out for their bits produce no message at all.
  EXPECT_TRUE(result.log.empty());
  // Scripts inside the skipped folders keep their original bytes.
  EXPECT_EQ(readBytes(dir / "Envir/hidden/a.txt"), "DelMonHp 1");
  EXPECT_EQ(readBytes(dir / "Envir/system/a.txt"), "DelMonHp 1");
  // The rewritten hidden file stays hidden; its backup is hidden like it.
  EXPECT_EQ(fileAttributes(dir / "Envir/hidden.txt"), kAttrHidden | kAttrArchive);
  // The backup takes the hidden bit of the script it copies.
  EXPECT_EQ(fileAttributes(dir / "Envir/hidden.txt.bak1"), kAttrHidden | kAttrArchive);
}

TEST_F(RunTest, WindowsLinkedDirectoryIsNotEntered) {
  file("Outside/a.txt", "DelMonHp 1");
  makeDirectory(dir / "Envir");
  // The paths are widened from GBK and given the "\\?\" prefix before being passed to the wide
  // Windows call.
  const std::wstring link = L"\\\\?\\" + *gbkToWide(dir / "Envir/linkdir");
  const std::wstring target = L"\\\\?\\" + *gbkToWide(dir / "Outside");
  // The result of the call is not checked; isLink below decides, so a system that refuses links
  // skips the test instead of failing it.
  CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2);
  if (!isLink(dir / "Envir/linkdir")) {
    GTEST_SKIP() << "this system does not let the test create symbolic links";
  }
  // No rows and unchanged bytes in Outside show the walk did not follow the linked folder.
  const RunResult result = run();
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
}

// A script that is a link (a reparse point) is reported and left alone, and
// the file it points to outside the tree keeps its bytes.
TEST_F(RunTest, WindowsLinkedScriptIsReportedAndLeftAlone) {
  file("Outside/a.txt", "DelMonHp 1");
  file("Envir/b.txt", "DelMonHp 2");
  const std::wstring link = L"\\\\?\\" + *gbkToWide(dir / "Envir/link.txt");
  const std::wstring target = L"\\\\?\\" + *gbkToWide(dir / "Outside/a.txt");
  CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2);
  if (!isLink(dir / "Envir/link.txt")) {
    GTEST_SKIP() << "this system does not let the test create symbolic links";
  }
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, dir / "Envir/b.txt");
  // The link gets one log line and no backup, and only b.txt is converted.
  EXPECT_THAT(test::logTexts(result.log), ElementsAre(dir / "Envir/link.txt 是链接，未转换"));
  EXPECT_EQ(readBytes(dir / "Outside/a.txt"), "DelMonHp 1");
  EXPECT_FALSE(fileExists(dir / "Envir/link.txt.bak1"));
}

TEST_F(RunTest, WindowsNamesOutsideGbkAreReported) {
  file("Envir/a.txt", "DelMonHp 1");
  const std::wstring envir = L"\\\\?\\" + *gbkToWide(dir / "Envir");
  // Both files carry a name GBK cannot hold, but only the .txt one is reported, since a .dat file
  // would not be converted anyway.
  for (const std::wstring name : {L"\\\U0001F600.txt", L"\\\U0001F600.dat"}) {
    HANDLE h = CreateFileW((envir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  ASSERT_TRUE(CreateDirectoryW((envir + L"\\\uD55C\uAD6D").c_str(), nullptr));

  const RunResult result = run();
  ASSERT_EQ(result.rows.size(), 1u);
  // The two messages may come in either order, hence the unordered match; the folder is reported
  // as not entered and the script as not converted.
  const std::string prefix = displayPath(dir / "Envir") + "\\";
  // Only what would have been walked or converted is worth a message.
  EXPECT_THAT(
      test::logTexts(result.log),
      ::testing::UnorderedElementsAre(prefix + "한국 路径无法用 GBK 表示，未进入",
                                      prefix + "\xF0\x9F\x98\x80.txt 路径无法用 GBK 表示，未转换"));
}

// Six segments of forty letters plus two Chinese characters each push the full path past 300
// bytes, which the assert checks.
TEST_F(RunTest, WindowsPathsLongerThan260Characters) {
  std::string relative = "Envir";
  for (int i = 0; i < 6; ++i)
    relative += "/" + std::string(40, static_cast<char>('a' + i)) + "脚本";
  relative += "/商人.txt";
  file(relative, "DelMonHp 1");
  ASSERT_GT((dir / relative).size(), 300u);
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, dir / relative);
  EXPECT_EQ(content(relative), "QXDelMonHp 1 \r\n");
  EXPECT_EQ(readBytes(dir / (relative + ".bak1")), "DelMonHp 1");
  // The converter is handed the whole long path, not a shortened form.
  EXPECT_EQ(paths[0], dir / relative);
}

// A drive whose root a test may fill: a free letter mapped to a temporary
// folder, or else (under Wine, which cannot map one from inside) the scratch
// drive named by QX_TEST_SCRATCH_DRIVE. Empties what it was given when done.
class ScratchDrive {
 public:
  // Tries the letters from Z down to M and stops at the first one that is free and maps to
  // folder_. A probe file written into the folder must be visible through the letter; if it is
  // not, the mapping is removed and the next letter is tried.
  ScratchDrive() {
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'M' && root_.empty(); --letter) {
      // GetLogicalDrives returns one bit per drive in use, with bit 0 standing for A.
      if (used & (1u << (letter - L'A'))) continue;
      const std::wstring device = std::wstring(1, letter) + L":";
      const std::wstring folder = *gbkToWide(folder_.path());
      if (!DefineDosDeviceW(0, device.c_str(), folder.c_str())) continue;
      writeBytes(folder_ / "probe", "");
      if (fileExists(std::string(1, static_cast<char>(letter)) + ":\\probe")) {
        mapped_ = device;
        removeFile(folder_ / "probe");
        root_ = std::string(1, static_cast<char>(letter)) + ":\\";
      } else {
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device.c_str(),
                         folder.c_str());
      }
    }
    // The scratch drive is used only when no letter could be mapped and its root exists; clear()
    // removes anything left on it by an earlier run.
    const char* scratch = std::getenv("QX_TEST_SCRATCH_DRIVE");
    if (root_.empty() && scratch != nullptr && fileAttributes(std::string(scratch) + "\\") != -1) {
      root_ = std::string(scratch) + "\\";
      clear();
    }
  }
  // For a mapped letter only the mapping is removed, since folder_ removes its own contents; a
  // scratch drive is emptied instead.
  ~ScratchDrive() {
    if (!mapped_.empty()) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped_.c_str(),
                       gbkToWide(folder_.path())->c_str());
    } else if (!root_.empty()) {
      clear();
    }
  }
  // "X:\", or empty when there is no drive to use.
  const std::string& root() const { return root_; }

 private:
  // Removes what the test below puts on the drive.
  void clear() {
    // Only the two folders the drive-root test writes are removed.
    removeAll(root_ + "Envir");
    removeAll(root_ + "Other");
  }

  TempDir folder_;
  std::wstring mapped_;
  std::string root_;
};

// The root arrives as "X:\" with its trailing separator, and the walk must not double it in the
// paths it builds.
TEST_F(RunTest, WindowsDriveRootIsWalkedWithItsSeparator) {
  ScratchDrive drive;
  if (drive.root().empty()) GTEST_SKIP() << "no drive letter to map for the test";
  const std::string d = drive.root();  // such as "Q:\", as the folder dialog returns it
  writeBytes(d + "Envir\\a.txt", "DelMonHp 1");
  writeBytes(d + "Other\\b.txt", "DelMonHp 1");

  root = d;
  // Only Envir is converted; b.txt under Other keeps its bytes.
  const RunResult result = run({.backup = true});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].file, d + "Envir\\a.txt");
  EXPECT_EQ(result.rows[0].backup, d + "Envir\\a.txt.bak1");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], d + "Envir\\a.txt");
  EXPECT_EQ(readBytes(d + "Other\\b.txt"), "DelMonHp 1");

  // a.txt is rewritten to its unconverted form so that the second run converts it again. With
  // serverDir set to "D:\", the converter sees the script's path moved onto that server root.
  writeBytes(d + "Envir\\a.txt", "DelMonHp 1");
  paths.clear();
  run({.serverDir = "D:\\"});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "D:\\Envir\\a.txt");
}

}  // namespace
}  // namespace qx
