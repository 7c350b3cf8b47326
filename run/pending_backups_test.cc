#include "run/pending_backups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qx {
namespace {

using test::makeDirectory;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// What the next run does with each kind of file a note may name: only a
// plain numbered backup that holds its script's very bytes goes.
TEST(PendingBackupsTest, RemovesOnlyBackupsOfScriptsNeverReplaced) {
  TempDir dir;
  makeDirectory(dir / "Envir");
  writeBytes(dir / "outside.txt", "same");
  writeBytes(dir / "outside.txt.bak1", "same");
  struct Case {
    const char* script;
    const char* backup;
    const char* scriptBytes;  // null: no script
    const char* backupBytes;  // null: no backup
    bool removed;
  };
  const Case cases[] = {
      {"Envir/same.txt", "Envir/same.txt.bak1", "old", "old", true},
      {"Envir/same2.txt", "Envir/same2.txt.bak12", "old", "old", true},
      {"Envir/replaced.txt", "Envir/replaced.txt.bak1", "new", "old", false},
      {"Envir/renamed.txt", "Envir/renamed.txt.old", "old", "old", false},
      {"Envir/word.txt", "Envir/word.txt.bakup", "old", "old", false},
      {"Envir/gone.txt", "Envir/gone.txt.bak1", nullptr, "old", false},
      {"Envir/never.txt", "Envir/never.txt.bak1", "old", nullptr, false},
  };
  std::vector<std::string> noted;
  for (const Case& c : cases) {
    if (c.scriptBytes) writeBytes(dir / c.script, c.scriptBytes);
    if (c.backupBytes) writeBytes(dir / c.backup, c.backupBytes);
    noted.push_back(dir / c.backup);
  }
  noted.push_back(dir / "Envir/../outside.txt.bak1");  // leads out of the tree
  noted.push_back("/elsewhere/x.txt.bak1");            // not below it: never noted
  ASSERT_TRUE(notePendingBackups(dir.path(), noted));

  EXPECT_EQ(cleanPendingBackups(dir.path()), 2u);
  for (const Case& c : cases) {
    EXPECT_EQ(fileExists(dir / c.backup), c.backupBytes && !c.removed) << c.backup;
    if (c.scriptBytes) {
      EXPECT_EQ(readBytes(dir / c.script), c.scriptBytes) << c.script;
    }
  }
  EXPECT_TRUE(fileExists(dir / "outside.txt.bak1"));
  EXPECT_FALSE(fileExists(dir / std::string(kPendingBackupsName)));
  EXPECT_EQ(cleanPendingBackups(dir.path()), 0u);  // no note: nothing to do
}

#ifndef _WIN32
// A link is never removed nor read through, whether the backup, the script
// or a folder on the way to them is one (a folder swapped for a link to one
// outside the tree since the note was written).
TEST(PendingBackupsTest, LinksAreLeftAlone) {
  TempDir dir;
  writeBytes(dir / "target", "old");
  writeBytes(dir / "a.txt", "old");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "a.txt.bak1").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "b.txt").c_str()), 0);
  writeBytes(dir / "b.txt.bak1", "old");
  writeBytes(dir / "outside/c.txt", "old");
  writeBytes(dir / "outside/c.txt.bak1", "old");
  writeBytes(dir / "tree/Envir/d.txt", "old");
  writeBytes(dir / "tree/Envir/d.txt.bak1", "old");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/Q").c_str()), 0);
  ASSERT_TRUE(
      notePendingBackups(dir.path(), {dir / "a.txt.bak1", dir / "b.txt.bak1",
                                      dir / "tree/Q/c.txt.bak1", dir / "tree/Envir/d.txt.bak1"}));
  EXPECT_EQ(cleanPendingBackups(dir.path()), 1u);  // only the one of tree/Envir
  EXPECT_TRUE(fileExists(dir / "a.txt.bak1"));
  EXPECT_TRUE(fileExists(dir / "b.txt.bak1"));
  EXPECT_EQ(readBytes(dir / "target"), "old");
  EXPECT_EQ(readBytes(dir / "outside/c.txt.bak1"), "old");
  EXPECT_FALSE(fileExists(dir / "tree/Envir/d.txt.bak1"));
}
#endif

// A note is replaced whole by the next one and gone once cleared.
TEST(PendingBackupsTest, NoteIsReplacedAndCleared) {
  TempDir dir;
  writeBytes(dir / "a.txt", "x");
  writeBytes(dir / "a.txt.bak1", "x");
  writeBytes(dir / "b.txt", "y");
  writeBytes(dir / "b.txt.bak1", "y");
  ASSERT_TRUE(notePendingBackups(dir.path(), {dir / "a.txt.bak1"}));
  ASSERT_TRUE(notePendingBackups(dir.path(), {dir / "b.txt.bak1"}));
  EXPECT_EQ(cleanPendingBackups(dir.path()), 1u);
  EXPECT_TRUE(fileExists(dir / "a.txt.bak1"));
  EXPECT_FALSE(fileExists(dir / "b.txt.bak1"));

  ASSERT_TRUE(notePendingBackups(dir.path(), {dir / "a.txt.bak1"}));
  clearPendingBackups(dir.path());
  EXPECT_EQ(cleanPendingBackups(dir.path()), 0u);
  EXPECT_TRUE(fileExists(dir / "a.txt.bak1"));
}

// A note whose write was cut short leaves its temporary file at the top of the
// tree, with no note or the one before: the next holder removes it, and only it.
TEST(PendingBackupsTest, TemporaryFileOfANoteCutShortIsRemoved) {
  TempDir dir;
  writeBytes(dir / ".qxconvert-Ab3xYz.tmp", "a.txt.bak");
  writeBytes(dir / ".qxconvert-other.txt", "not ours");
  makeDirectory(dir / ".qxconvert-Dir123.tmp");
  EXPECT_EQ(cleanPendingBackups(dir.path()), 0u);
  EXPECT_FALSE(fileExists(dir / ".qxconvert-Ab3xYz.tmp"));
  EXPECT_TRUE(fileExists(dir / ".qxconvert-other.txt"));
  EXPECT_TRUE(fileExists(dir / ".qxconvert-Dir123.tmp"));
}

}  // namespace
}  // namespace qx
