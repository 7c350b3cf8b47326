/*
 * Tests the run history through its public calls. keepRun drives a HistoryRecord from start
 * through record to finish at a chosen time and returns its id, so a test can build several runs
 * under a fresh temporary root. The tests then read them back with listHistory, findHistoryRun,
 * markRestored and pruneHistory. They also cover a run that never finished, a root that cannot be
 * made, and the order in which JournalPair hands rows on.
 */
#include "run/run_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "run/report.h"
#include "run/run.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A fixed instant, so runs started with it fall in the same second and their ids differ only by
// the numbered suffix.
const system_clock::time_point kNoon = system_clock::from_time_t(1800000000);

RunRow rowOf(const std::string& file, const std::string& backup) {
  RunRow row;
  row.file = file;
  row.backup = backup;
  return row;
}

// A run kept from its start to its end, with the rows it replaced.
std::string keepRun(const std::string& root, const std::string& directory,
                    const std::vector<RunRow>& rows, system_clock::time_point at) {
  std::string warning;
  auto record = HistoryRecord::start(root, directory, "esp", true, &warning, at);
  EXPECT_NE(record, nullptr) << warning;
  // When start fails the expectation above has already failed; an empty id is returned so the
  // record is never dereferenced.
  if (!record) return {};
  EXPECT_TRUE(record->record(rows));
  RunResult result;
  result.rows = rows;
  // The first test reads the first of these back as checked and the last as warnings.
  result.counts = {5, rows.size(), 0, 1};
  EXPECT_TRUE(record->finish(result, "日志\n", &warning)) << warning;
  return record->id();
}

class RunHistoryTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  // The root does not exist yet: start must make it.
  std::string root_ = temp_ / "runs";
};

TEST_F(RunHistoryTest, KeepsEachRunWithItsReportAndLogNewestFirst) {
  const std::string tree = temp_ / "服务端";
  const std::string first = keepRun(root_, tree, {rowOf("a.txt", "a.txt.bak1")}, kNoon);
  // Same second as the first run, so its id is the first's with "-2" appended.
  const std::string second = keepRun(root_, tree, {}, kNoon);  // the same second
  // Another directory, one second later: it lists first, and listHistory with tree leaves it out.
  const std::string other = keepRun(root_, "/elsewhere", {}, kNoon + seconds(1));
  EXPECT_NE(first, second);
  EXPECT_EQ(second, first + "-2");

  const std::vector<HistoryEntry> all = listHistory(root_);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, other);
  EXPECT_EQ(all[1].id, second);
  EXPECT_EQ(all[2].id, first);
  const HistoryEntry& kept = all[2];
  EXPECT_EQ(kept.directory, tree);
  EXPECT_EQ(kept.dialect, "esp");
  EXPECT_TRUE(kept.finished);
  EXPECT_EQ(kept.counts.checked, 5u);
  EXPECT_EQ(kept.counts.warnings, 1u);
  EXPECT_TRUE(kept.restorable());
  // Its rows are empty, so no script has a backup and hasBackups stays false.
  EXPECT_FALSE(all[1].restorable()) << "a run that replaced nothing has nothing to restore";
  EXPECT_EQ(readFile(kept.logPath), "日志\n");
  std::string error;
  const auto report = parseReport(readFile(kept.reportPath).value_or(""), &error);
  ASSERT_TRUE(report) << error;
  EXPECT_EQ(report->rows.size(), 1u);

  const std::vector<HistoryEntry> ofTree = listHistory(root_, tree);
  ASSERT_EQ(ofTree.size(), 2u);
  EXPECT_EQ(ofTree[0].id, second);

  ASSERT_TRUE(markRestored(kept));
  const auto again = findHistoryRun(root_, first);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->restored);
  EXPECT_FALSE(again->restorable());
  // An id that climbs out of the root finds nothing.
  EXPECT_FALSE(findHistoryRun(root_, "../x"));
}

// Ten runs started in one second sort by their number, not as text.
TEST_F(RunHistoryTest, PrunesTheOldestBeyondWhatIsKept) {
  std::vector<std::string> ids;
  // ids[0] has no suffix; ids[i] for i >= 1 ends in "-(i+1)", up to "-12".
  for (int i = 0; i < 12; ++i) ids.push_back(keepRun(root_, "/tree", {}, kNoon));
  keepRun(root_, "/tree", {}, kNoon + seconds(60));
  // 12 runs plus the later one make 13, so keeping 5 removes 8.
  EXPECT_EQ(pruneHistory(root_, 5), 8u);
  const std::vector<HistoryEntry> left = listHistory(root_);
  ASSERT_EQ(left.size(), 5u);
  // left[0] is the later run; then "-12" down to "-9", an order that a text comparison ("-12" <
  // "-9") would reverse.
  EXPECT_EQ(left[1].id, ids[11]);
  EXPECT_EQ(left[4].id, ids[8]);
  // Counts every entry under the root, so a pruned run's folder cannot survive partly.
  EXPECT_EQ(folderEntries(root_).size(), 5u) << "the folders of pruned runs are gone whole";
}

// A run killed on the way has only its journal: it is listed as unfinished,
// restorable by the rows the journal names.
TEST_F(RunHistoryTest, ARunThatNeverEndedIsListedFromItsJournal) {
  std::string warning;
  auto record = HistoryRecord::start(root_, "/tree", "gt", true, &warning, kNoon);
  ASSERT_NE(record, nullptr) << warning;
  ASSERT_TRUE(record->record({rowOf("/tree/Envir/a.txt", "/tree/Envir/a.txt.bak1")}));
  ASSERT_TRUE(record->record({rowOf("/tree/Envir/b.txt", "/tree/Envir/b.txt.bak1")}));
  // The journal now names a.txt alone, which gives converted 1 below.
  ASSERT_TRUE(record->retract({rowOf("/tree/Envir/b.txt", "/tree/Envir/b.txt.bak1")}));
  // Dropping the record without finish leaves run.json unfinished and no log.txt.
  record.reset();  // killed: no finish

  const std::vector<HistoryEntry> runs = listHistory(root_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].finished);
  EXPECT_EQ(runs[0].counts.converted, 1u);
  EXPECT_TRUE(runs[0].restorable());
  EXPECT_TRUE(runs[0].logPath.empty());
}

// A history that cannot be made is a warning for the run, which goes on.
TEST_F(RunHistoryTest, AHistoryThatCannotBeMadeIsAWarning) {
  const std::string blocker = temp_ / "file";
  // A plain file where the root's parent folder must be, so the root cannot be made.
  ASSERT_TRUE(writeFile(blocker, "x"));
  std::string warning;
  EXPECT_EQ(HistoryRecord::start(blocker + kPathSeparator + "runs", "/tree", "esp", true, &warning),
            nullptr);
  EXPECT_NE(warning.find("无法写入运行记录"), std::string::npos) << warning;
}

// The second journal of a pair never names a row the first refused.
TEST(JournalPairTest, TheSecondFollowsTheFirst) {
  struct Journal : RunJournal {
    bool accept = true;
    std::vector<RunRow> rows;
    bool record(const std::vector<RunRow>& r) override {
      // Keeps rows only while accepting, so second.rows shows exactly what the pair handed on.
      if (accept) rows.insert(rows.end(), r.begin(), r.end());
      return accept;
    }
    bool retract(const std::vector<RunRow>&) override { return accept; }
  } first, second;
  JournalPair pair(&first, &second);
  EXPECT_TRUE(pair.record({rowOf("a", "")}));
  first.accept = false;
  EXPECT_FALSE(pair.record({rowOf("b", "")}));
  // Only "a": the row the first refused never reached the second.
  EXPECT_EQ(second.rows.size(), 1u);
}

}  // namespace
}  // namespace qx
