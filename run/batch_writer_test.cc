#include "run/batch_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "run/content_sum.h"
#include "run/pending_backups.h"
#include "testing/test_support.h"
#include "text/script_encoding.h"

namespace qx {
namespace {

using test::listFiles;
using test::makeReadOnly;
using test::nativePath;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes down everything the writer tells, one line each, paths relative to the folder.
class Recorder : public BatchWriterListener {
 public:
  explicit Recorder(const TempDir& dir) : dir_(dir) {}

  void onWritten(const RunRow& row, const Text& before, const Text& converted) override {
    events.push_back("written " + dir_.relative(row.file) + " " +
                     (row.backup.empty() ? "-" : dir_.relative(row.backup)) + " " + before + "|" +
                     converted);
    EXPECT_EQ(row.written, contentSum(converted)) << row.file;
  }
  void onFailed(const std::string& path, FailureReason reason, SystemError error) override {
    events.push_back("failed " + dir_.relative(path) + std::string(failureText(reason)));
    errors.push_back(error);
  }
  void onLine(const LogLine& line) override { events.push_back("line " + line.text); }

  std::vector<std::string> events;
  std::vector<SystemError> errors;  // of each failure, in order

 private:
  const TempDir& dir_;
};

// The folder at dir as the pipeline gives it to the writer.
WriterFolder folderOf(const std::string& dir) {
  std::optional<FolderHandle> handle = FolderHandle::open(dir);
  EXPECT_TRUE(handle.has_value()) << dir;
  if (!handle) return {};
  return {std::make_shared<const FolderHandle>(std::move(*handle)), folderId(dir).value()};
}

// Writes the file and gives the stamp a run takes before reading it.
FileStamp writeAndStamp(const std::string& path, std::string_view bytes) {
  writeBytes(path, bytes);
  const auto stamp = fileStamp(path);
  EXPECT_TRUE(stamp.has_value()) << path;
  return stamp.value_or(FileStamp{});
}

// More scripts than one batch holds, with lines told among them: every
// outcome and every line comes out in the order given, lines told while
// nothing waits at once, and each script ends with its new bytes.
TEST(BatchWriterTest, TellsOutcomesAndLinesInTheOrderGivenAcrossBatches) {
  TempDir dir;
  Recorder recorder(dir);
  BatchWriter writer({.root = dir.path(), .backup = false}, recorder);
  writer.tell({LogKind::kInfo, "first", {}});
  EXPECT_THAT(recorder.events, ElementsAre("line first"));

  constexpr int kScripts = 300;
  const WriterFolder folder = folderOf(dir.path());
  std::vector<std::string> expected = {"line first"};
  for (int i = 0; i < kScripts; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    const FileStamp stamp = writeAndStamp(dir / name, "old");
    writer.hold(dir / name, name, stamp, folder, "", "new" + std::to_string(i));
    expected.push_back("written " + name + " - |new" + std::to_string(i));
    if (i % 97 == 0) {
      writer.tell({LogKind::kInfo, "after " + std::to_string(i), {}});
      expected.push_back("line after " + std::to_string(i));
    }
    if (i % 50 == 0) writer.poll();
  }
  writer.tell({LogKind::kInfo, "last", {}});
  expected.push_back("line last");
  writer.finish();
  EXPECT_THAT(recorder.events, ElementsAreArray(expected));
  for (int i = 0; i < kScripts; ++i) {
    ASSERT_EQ(readBytes(dir / ("s" + std::to_string(i) + ".txt")), "new" + std::to_string(i));
  }
  EXPECT_EQ(listFiles(dir.path()).size(), static_cast<size_t>(kScripts));  // nothing beside them

  writer.tell({LogKind::kInfo, "after all", {}});  // nothing waits any more
  EXPECT_EQ(recorder.events.back(), "line after all");
}

// A backup takes the first free number and the old bytes; the bytes kept
// from before the conversion come back with the row.
TEST(BatchWriterTest, BackupTakesTheFirstFreeNumberAndTheOldBytes) {
  TempDir dir;
  writeBytes(dir / "a.txt.bak1", "older");
  const FileStamp stamp = writeAndStamp(dir / "a.txt", "old");
  Recorder recorder(dir);
  BatchWriter writer({.root = dir.path(), .backup = true}, recorder);
  writer.hold(dir / "a.txt", "a.txt", stamp, folderOf(dir.path()), "old", "new");
  writer.finish();
  EXPECT_THAT(recorder.events, ElementsAre("written a.txt a.txt.bak2 old|new"));
  EXPECT_EQ(readBytes(dir / "a.txt"), "new");
  EXPECT_EQ(readBytes(dir / "a.txt.bak1"), "older");
  EXPECT_EQ(readBytes(dir / "a.txt.bak2"), "old");
}

// Scripts that cannot be written fail alone, each with its reason, keep what
// they hold and keep no backup; the scripts around them are written.
TEST(BatchWriterTest, ScriptsThatCannotBeWrittenFailAloneWithoutBackup) {
  TempDir dir;
  const FileStamp before = writeAndStamp(dir / "a.txt", "old");
  const FileStamp changed = writeAndStamp(dir / "changed.txt", "old");
  writeBytes(dir / "changed.txt", "someone else's");  // another size: another stamp
  const FileStamp removed = writeAndStamp(dir / "removed.txt", "old");
  ASSERT_TRUE(removeFile(dir / "removed.txt"));
  writeBytes(dir / "locked.txt", "old");
  makeReadOnly(dir / "locked.txt");
  const FileStamp locked = fileStamp(dir / "locked.txt").value_or(FileStamp{});
  const FileStamp after = writeAndStamp(dir / "z.txt", "old");

  Recorder recorder(dir);
  BatchWriter writer({.root = dir.path(), .backup = true}, recorder);
  writer.hold(dir / "a.txt", "a.txt", before, folderOf(dir.path()), "", "new");
  writer.hold(dir / "changed.txt", "changed.txt", changed, folderOf(dir.path()), "", "new");
  writer.hold(dir / "removed.txt", "removed.txt", removed, folderOf(dir.path()), "", "new");
  writer.hold(dir / "locked.txt", "locked.txt", locked, folderOf(dir.path()), "", "new");
  writer.hold(dir / "z.txt", "z.txt", after, folderOf(dir.path()), "", "new");
  writer.finish();

  EXPECT_THAT(recorder.events,
              ElementsAre("written a.txt a.txt.bak1 |new",
                          "failed changed.txt 在转换期间被改动或删除，未写入",
                          "failed removed.txt 在转换期间被改动或删除，未写入",
                          "failed locked.txt 写入失败", "written z.txt z.txt.bak1 |new"));
  EXPECT_EQ(readBytes(dir / "changed.txt"), "someone else's");
  EXPECT_FALSE(fileExists(dir / "removed.txt"));
  EXPECT_EQ(readBytes(dir / "locked.txt"), "old");
  EXPECT_THAT(listFiles(dir.path()),
              ElementsAre(nativePath("a.txt"), nativePath("a.txt.bak1"), nativePath("changed.txt"),
                          nativePath("locked.txt"), nativePath("z.txt"), nativePath("z.txt.bak1")));
}

// A journal that looks, as each batch is recorded, at what a stop at that
// moment would leave: nothing replaced yet, every backup made and noted.
class CheckingJournal : public RunJournal {
 public:
  explicit CheckingJournal(const TempDir& dir) : dir_(dir) {}

  bool record(const std::vector<RunRow>& rows) override {
    const std::string note = readBytes(dir_ / std::string(kPendingBackupsName));
    for (const RunRow& row : rows) {
      EXPECT_EQ(readBytes(row.file), "old") << row.file;
      EXPECT_EQ(readBytes(row.backup), "old") << row.backup;
      EXPECT_NE(note.find(dir_.relative(row.backup) + '\0'), std::string::npos) << row.backup;
      EXPECT_EQ(row.written, contentSum("new")) << row.file;
      if (row.saved) {
        EXPECT_EQ(*row.saved, contentSum("old")) << row.backup;
      }
      recorded.push_back(dir_.relative(row.file));
      recordedEncodings.push_back(row.encoding);
    }
    if (onRecord) onRecord();
    return succeed;
  }
  bool retract(const std::vector<RunRow>& rows) override {
    for (const RunRow& row : rows) {
      EXPECT_TRUE(fileExists(row.backup)) << "retracted after its backup went: " << row.backup;
      retracted.push_back(dir_.relative(row.file));
    }
    return retractSucceeds;
  }

  bool succeed = true;
  bool retractSucceeds = true;
  std::function<void()> onRecord;
  std::vector<std::string> recorded;
  std::vector<ScriptEncoding> recordedEncodings;
  std::vector<std::string> retracted;

 private:
  const TempDir& dir_;
};

// Every script is recorded, with its backup made and noted, before any is
// replaced; one that is then not replaced is retracted before its backup
// goes, and keeps its backup when the retraction could not be written (the
// journal names it still); the note is gone once the batch is written. Each
// row names the script's encoding.
TEST(BatchWriterTest, JournalNamesEachScriptBeforeItIsReplaced) {
  for (const bool retractSucceeds : {true, false}) {
    SCOPED_TRACE(retractSucceeds ? "retraction written" : "retraction failed");
    TempDir dir;
    std::vector<FileStamp> stamps;
    for (int i = 0; i < 300; ++i) {
      stamps.push_back(writeAndStamp(dir / ("s" + std::to_string(i) + ".txt"), "old"));
    }
    CheckingJournal journal(dir);
    journal.retractSucceeds = retractSucceeds;
    // Someone changes s7 after it was recorded: it is not replaced.
    journal.onRecord = [&] {
      if (fileExists(dir / "s7.txt.bak1")) writeBytes(dir / "s7.txt", "someone else's");
    };
    Recorder recorder(dir);
    BatchWriter writer(
        {.root = dir.path(), .backup = true, .notePending = true, .journal = &journal}, recorder);
    const WriterFolder folder = folderOf(dir.path());
    for (int i = 0; i < 300; ++i) {
      const std::string name = "s" + std::to_string(i) + ".txt";
      writer.hold(dir / name, name, stamps[i], folder, "", "new", contentSum("old"),
                  i % 2 == 1 ? ScriptEncoding::kUtf16Le : ScriptEncoding::kGbk);
    }
    writer.finish();
    EXPECT_EQ(journal.recorded.size(), 300u);
    ASSERT_EQ(journal.recordedEncodings.size(), 300u);
    EXPECT_EQ(journal.recordedEncodings[298], ScriptEncoding::kGbk);
    EXPECT_EQ(journal.recordedEncodings[299], ScriptEncoding::kUtf16Le);
    EXPECT_THAT(journal.retracted, ElementsAre("s7.txt"));
    EXPECT_EQ(readBytes(dir / "s7.txt"), "someone else's");
    EXPECT_EQ(fileExists(dir / "s7.txt.bak1"), !retractSucceeds);
    EXPECT_EQ(readBytes(dir / "s8.txt"), "new");
    EXPECT_FALSE(fileExists(dir / std::string(kPendingBackupsName)));
  }
}

// A batch the journal cannot record is not written: its scripts keep their
// bytes and no backup, each failing with the reason.
TEST(BatchWriterTest, ScriptsTheJournalCannotRecordAreNotWritten) {
  TempDir dir;
  const FileStamp a = writeAndStamp(dir / "a.txt", "old");
  const FileStamp b = writeAndStamp(dir / "b.txt", "old");
  CheckingJournal journal(dir);
  journal.succeed = false;
  Recorder recorder(dir);
  BatchWriter writer({.root = dir.path(), .backup = true, .notePending = true, .journal = &journal},
                     recorder);
  writer.hold(dir / "a.txt", "a.txt", a, folderOf(dir.path()), "", "new");
  writer.hold(dir / "b.txt", "b.txt", b, folderOf(dir.path()), "", "new");
  writer.finish();
  EXPECT_THAT(recorder.events, ElementsAre("failed a.txt 无法记入报告，未写入",
                                           "failed b.txt 无法记入报告，未写入"));
  EXPECT_THAT(listFiles(dir.path()), ElementsAre(nativePath("a.txt"), nativePath("b.txt")));
  EXPECT_EQ(readBytes(dir / "a.txt"), "old");
}

}  // namespace
}  // namespace qx
