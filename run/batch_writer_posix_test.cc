// The batch writer against a tree changed under it with POSIX means: a
// folder swapped for a link between two of the writer's calls, and the
// attributes a user gave a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "run/batch_writer.h"
#include "run/content_sum.h"
#include "run/failure_reason.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::listFiles;
using test::makeDirectory;
using test::readBytes;
using test::TempDir;
using test::treeSnapshot;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes down the outcome of each script, paths relative to the folder.
class Outcomes : public BatchWriterListener {
 public:
  explicit Outcomes(const TempDir& dir) : dir_(dir) {}
  void onWritten(const RunRow& row, const Text&, const Text&) override {
    events.push_back("written " + dir_.relative(row.file));
  }
  void onFailed(const std::string& path, FailureReason reason, SystemError) override {
    events.push_back("failed " + dir_.relative(path) + std::string(failureText(reason)));
  }
  void onLine(const LogLine& line) override { events.push_back("line " + line.text); }
  std::vector<std::string> events;

 private:
  const TempDir& dir_;
};

WriterFolder folderOf(const std::string& dir) {
  std::optional<FolderHandle> handle = FolderHandle::open(dir);
  EXPECT_TRUE(handle.has_value()) << dir;
  if (!handle) return {};
  return {std::make_shared<const FolderHandle>(std::move(*handle)), folderId(dir).value()};
}

struct SwapCase {
  const char* name;
  WriterStep step;  // the folder is swapped for a link right before it
  std::vector<const char*> events;
  // What the folder holds once written, wherever it went: the script's bytes
  // and its backups'.
  const char* script;
  std::vector<std::string> files;
};

// The writer's folder is swapped for a link to a folder outside the tree
// right before each of its steps. Whatever step it meets, nothing outside
// changes (neither the files named like the script and its backup there,
// nor a new file), and the folder the walk opened, wherever it went, holds
// the script whole, old or new, with a backup only beside a new one. A swap
// before the last check leaves the script as it is, reported; one after it
// writes the script in the folder it was read from.
TEST(BatchWriterSwapTest, FolderSwappedForALinkLeadsNothingOutOfTheTree) {
  const std::vector<SwapCase> cases = {
      {"before the backup",
       WriterStep::kBackup,
       {"failed tree/Envir/Q/a.txt 在转换期间被改动或删除，未写入"},
       "old",
       {"a.txt"}},
      {"before the staging",
       WriterStep::kStage,
       {"failed tree/Envir/Q/a.txt 在转换期间被改动或删除，未写入"},
       "old",
       {"a.txt"}},
      {"before the rename",
       WriterStep::kPlace,
       {"written tree/Envir/Q/a.txt"},
       "new",
       {"a.txt", "a.txt.bak1"}},
      {"before the clean-up",
       WriterStep::kCleanUp,
       {"failed tree/Envir/Q/a.txt 在转换期间被改动或删除，未写入"},
       "old changed",
       {"a.txt"}},
  };
  for (const SwapCase& swap : cases) {
    SCOPED_TRACE(swap.name);
    TempDir dir;
    makeDirectory(dir / "tree/Envir/Q");
    makeDirectory(dir / "outside");
    writeBytes(dir / "outside/a.txt", "outside");
    writeBytes(dir / "outside/a.txt.bak1", "outside's backup");
    const std::vector<std::string> outside = treeSnapshot(dir / "outside");
    writeBytes(dir / "tree/Envir/Q/a.txt", "old");
    const FileStamp stamp = fileStamp(dir / "tree/Envir/Q/a.txt").value();

    bool swapped = false;
    BatchWriterOptions options{.root = dir / "tree", .backup = true, .notePending = true};
    options.beforeStep = [&](WriterStep step, const std::string& path) {
      // A clean-up follows a script changed after its backup was made.
      if (swap.step == WriterStep::kCleanUp && step == WriterStep::kStage) {
        writeBytes(path, "old changed");
      }
      if (step != swap.step || swapped) return;
      swapped = true;
      ASSERT_EQ(std::rename((dir / "tree/Envir/Q").c_str(), (dir / "moved").c_str()), 0);
      ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/Envir/Q").c_str()), 0);
    };
    Outcomes outcomes(dir);
    {
      BatchWriter writer(options, outcomes);
      writer.hold(dir / "tree/Envir/Q/a.txt", "a.txt", stamp, folderOf(dir / "tree/Envir/Q"), "",
                  "new", contentSum("old"));
      writer.finish();
    }
    EXPECT_TRUE(swapped);
    EXPECT_THAT(outcomes.events, ElementsAreArray(swap.events));
    EXPECT_EQ(treeSnapshot(dir / "outside"), outside);
    EXPECT_EQ(readBytes(dir / "outside/a.txt.bak1"), "outside's backup");
    EXPECT_EQ(readBytes(dir / "moved/a.txt"), swap.script);
    EXPECT_THAT(listFiles(dir / "moved"), ElementsAreArray(swap.files));
    if (swap.files.size() > 1) {
      EXPECT_EQ(readBytes(dir / "moved/a.txt.bak1"), "old");
    }
  }
}

// Sets the user attribute name of path to value; false (with the reason
// printed) where the file system takes none.
bool setUserAttribute(const std::string& path, const char* name, const std::string& value) {
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return true;
  std::printf("[  SKIPPED ] user attributes not taken here (errno %d)\n", errno);
  return false;
}

std::string userAttribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
}

// A converted script and its backup keep the extended attributes the user
// gave the script (an access control list is one), and its mode.
TEST(BatchWriterAttributesTest, ScriptAndBackupKeepUserAttributesAndMode) {
  TempDir dir;
  writeBytes(dir / "a.txt", "old");
  ASSERT_EQ(::chmod((dir / "a.txt").c_str(), 0640), 0);
  if (!setUserAttribute(dir / "a.txt", "user.owner-note", "商人 keeps this")) {
    GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
  }
  ASSERT_TRUE(setUserAttribute(dir / "a.txt", "user.empty", ""));
  const FileStamp stamp = fileStamp(dir / "a.txt").value();
  Outcomes outcomes(dir);
  BatchWriter writer({.root = dir.path(), .backup = true}, outcomes);
  writer.hold(dir / "a.txt", "a.txt", stamp, folderOf(dir.path()), "", "new");
  writer.finish();
  ASSERT_THAT(outcomes.events, ElementsAre("written a.txt"));
  for (const std::string& file : {dir / "a.txt", dir / "a.txt.bak1"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(userAttribute(file, "user.owner-note"), "商人 keeps this");
    EXPECT_EQ(userAttribute(file, "user.empty"), "");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(readBytes(dir / "a.txt"), "new");
  EXPECT_EQ(readBytes(dir / "a.txt.bak1"), "old");
}

}  // namespace
}  // namespace qx
