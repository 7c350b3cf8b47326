// The lock a run holds on its folders, met by a second run through other
// paths made with POSIX means: links, bind mounts, a top folder nobody may
// write in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/dialect.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "run/log_test_util.h"
#include "run/run.h"
#include "run/tree_lock.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::listFiles;
using test::makeDirectory;
using test::PermissionsEnforced;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A bind mount of a folder, undone with the object; needs the right to
// mount, else mounted() is false and why() tells.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : to_(to) {
    makeDirectory(to);
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot bind-mount: ") + std::strerror(errno);
    }
  }
  ~BindMount() {
    if (mounted_) ::umount2(to_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string to_;
  bool mounted_ = false;
  std::string why_;
};

// The claim of a folder stops a second claim of the same folder whatever
// path reaches it: the folder itself, a link to it, a link to the folder
// above it, a bind mount of it. A dry claim (a dry run, a restore at a root)
// sees it too.
TEST(FolderLockTest, ClaimHoldsWhateverPathReachesTheFolder) {
  TempDir dir;
  makeDirectory(dir / "tree/Envir/Q");
  ASSERT_EQ(::symlink((dir / "tree/Envir/Q").c_str(), (dir / "to-Q").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "tree/Envir").c_str(), (dir / "to-Envir").c_str()), 0);
  BindMount bound(dir / "tree/Envir/Q", dir / "bound");
  struct Case {
    const char* name;
    std::string path;
  };
  std::vector<Case> cases = {{"the folder", dir / "tree/Envir/Q"},
                             {"a link to it", dir / "to-Q"},
                             {"a path through a link above it", dir / "to-Envir/Q"}};
  if (bound.mounted()) {
    cases.push_back({"a bind mount of it", dir / "bound"});
  } else {
    std::printf("[  SKIPPED ] the bind mount case: %s\n", bound.why().c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TreeClaim first = claimTree(dir / "tree/Envir/Q", true);
    ASSERT_FALSE(first.inUse);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(claimTree(c.path, false).inUse);
    const TreeClaim second = claimTree(c.path, true);
    EXPECT_TRUE(second.inUse);
    EXPECT_FALSE(second.held());
  }
  EXPECT_FALSE(claimTree(dir / "to-Q", true).inUse);  // once let go
}

struct SecondRun {
  const char* name;
  const char* path;  // below the test's folder
};

// While a run walks a folder (and so holds the folders above it, up to its
// own), a second run started on any of them by another path (a link to it,
// a link above it) stops at once with the line that says so and writes
// nothing; the first converts every script once, with one backup each.
TEST(FolderLockTest, RunStartedByAnotherPathOnAFolderTheRunIsInStops) {
  const std::vector<SecondRun> cases = {
      {"the folder walked, through a link", "to-Q/sub"},
      {"a folder above it, through a link", "to-Q"},
      {"the run's own folder, through a link above it", "to-top/tree"},
  };
  for (const SecondRun& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "tree/Envir/Q/a.txt", "DelMonHp 1");
    writeBytes(dir / "tree/Envir/Q/sub/b.txt", "DelMonHp 2");
    writeBytes(dir / "tree/Envir/Q/sub/c.txt", "DelMonHp 3");
    ASSERT_EQ(::symlink((dir / "tree/Envir/Q").c_str(), (dir / "to-Q").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "to-top").c_str()), 0);

    std::optional<RunResult> second;
    RunOptions options(Dialect::kEsp);
    options.directory = dir / "tree";
    options.backup = true;
    options.beforeOpen = [&](const std::string& path) {
      if (path != dir / "tree/Envir/Q/sub/c.txt" || second) return;
      RunOptions other(Dialect::kEsp);
      other.directory = dir / c.path;
      other.backup = true;
      second = runConversion(other);
    };
    const RunResult first = runConversion(options);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->outcome, RunOutcome::kTreeInUse);
    EXPECT_THAT(test::logTexts(second->log), Contains(dir / c.path + " 正在被另一个转换使用"));
    EXPECT_THAT(second->rows, IsEmpty());
    EXPECT_EQ(first.outcome, RunOutcome::kDone);
    EXPECT_EQ(first.rows.size(), 3u);
    EXPECT_THAT(listFiles(dir / "tree/Envir/Q"),
                ElementsAre("a.txt", "a.txt.bak1", "sub/b.txt", "sub/b.txt.bak1", "sub/c.txt",
                            "sub/c.txt.bak1"));
  }
}

// A folder locked first through a link, by a run's claim or by the folder's
// own lock alone (a run where no lock file can be made), keeps a run of the
// tree above it out: the tree's run steps around it and says so.
TEST(FolderLockTest, FolderLockedFirstThroughALinkIsSteppedAround) {
  for (const bool claim : {true, false}) {
    SCOPED_TRACE(claim ? "a run's claim" : "the folder's own lock alone");
    TempDir dir;
    writeBytes(dir / "tree/Envir/P/a.txt", "DelMonHp 1");
    writeBytes(dir / "tree/Envir/Q/b.txt", "DelMonHp 2");
    ASSERT_EQ(::symlink((dir / "tree/Envir/Q").c_str(), (dir / "to-Q").c_str()), 0);
    std::optional<TreeClaim> first;
    std::optional<FolderHandle> locked;
    if (claim) {
      first = claimTree(dir / "to-Q", true);
      ASSERT_FALSE(first->inUse);
    } else {
      locked = FolderHandle::open(dir / "to-Q");
      ASSERT_TRUE(locked.has_value());
      ASSERT_EQ(locked->lock(), TreeLockOutcome::kLocked);
    }
    RunOptions options(Dialect::kEsp);
    options.directory = dir / "tree";
    const RunResult result = runConversion(options);
    EXPECT_EQ(result.outcome, RunOutcome::kFolderInUse);
    EXPECT_THAT(test::logTexts(result.log), Contains(dir / "tree/Envir/Q 正在被另一个转换使用"));
    EXPECT_EQ(readBytes(dir / "tree/Envir/Q/b.txt"), "DelMonHp 2");
    EXPECT_NE(readBytes(dir / "tree/Envir/P/a.txt"), "DelMonHp 1");
  }
}

// A top folder in which no lock file can be made is still locked: a second
// run on it stops, and the first makes no lock file and converts its scripts.
TEST(FolderLockTest, TopFolderNobodyMayWriteInIsLockedAllTheSame) {
  TempDir dir;
  writeBytes(dir / "tree/Envir/a.txt", "DelMonHp 1");
  writeBytes(dir / "tree/Envir/b.txt", "DelMonHp 2");
  ASSERT_EQ(::chmod((dir / "tree").c_str(), 0555), 0);
  PermissionsEnforced enforced;
  if (!enforced.active()) {
    ::chmod((dir / "tree").c_str(), 0755);
    GTEST_SKIP() << "permissions are not enforced for this user";
  }
  std::optional<RunResult> second;
  RunOptions options(Dialect::kEsp);
  options.directory = dir / "tree";
  options.beforeOpen = [&](const std::string& path) {
    if (path != dir / "tree/Envir/b.txt" || second) return;
    RunOptions other(Dialect::kEsp);
    other.directory = dir / "tree";
    second = runConversion(other);
  };
  const RunResult first = runConversion(options);
  ::chmod((dir / "tree").c_str(), 0755);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->outcome, RunOutcome::kTreeInUse);
  EXPECT_EQ(first.outcome, RunOutcome::kDone);
  EXPECT_EQ(first.rows.size(), 2u);
  EXPECT_FALSE(fileExists(dir / "tree/.qxconvert.lock"));
}

}  // namespace
}  // namespace qx
