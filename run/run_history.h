// The history of runs: every run that may change scripts keeps, in a folder
// of its own below the user's history folder (platform/user_folders.h), what
// it did and what undoes it, without being asked:
//
//   <history>/<id>/run.json     what the run was: {"id", "started", "dialect",
//                               "directory", "backup"}, and once it ended
//                               "finished": true with its counts
//   <history>/<id>/report.json  the report (report.h): its journal while the
//                               run goes on, so a run killed mid-way is kept too
//   <history>/<id>/log.txt      the whole log, as shown, with the summary line
//   <history>/<id>/restored     there once the run was restored
//
// The id is the start time, "YYYYMMDD-HHMMSS" in local time, with "-2",
// "-3"... when runs start within the same second. The newest kHistoryKept
// runs are kept; older ones are removed as a new one starts. Nothing here
// ever stops a run: a history that cannot be written is a warning.
#ifndef QX_RUN_RUN_HISTORY_H_
#define QX_RUN_RUN_HISTORY_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/journal.h"
#include "run/report.h"
#include "run/run.h"
#include "run/run_row.h"

namespace qx {

// How many runs the history keeps.
inline constexpr size_t kHistoryKept = 100;

// One run as the history lists it.
struct HistoryEntry {
  std::string id;
  std::string folder;     // its folder in the history (native)
  std::string started;    // "YYYY-MM-DD HH:MM:SS", local time
  std::string dialect;    // the dialect's id
  std::string directory;  // the folder it converted (native)
  bool backup = false;
  // False for a run that never ended (killed): its counts are not known, and
  // converted is the number of scripts its journal says it replaced.
  bool finished = false;
  RunCounts counts;
  bool hasBackups = false;  // some script it replaced has a backup
  bool restored = false;
  std::string reportPath;
  std::string logPath;  // empty when the run kept no log (it never ended)

  // Something to put back, not put back yet.
  bool restorable() const { return hasBackups && !restored; }
};

// A run being kept in the history: the journal of its report while it goes
// on, the report and the log when it ends. Its journal never refuses a row:
// a history that stops taking records is said at the end, and the run goes on.
class HistoryRecord : public RunJournal {
 public:
  // Makes the run's folder below root (root too, when missing), writes its
  // run.json and removes the oldest runs beyond kHistoryKept. nullptr, with
  // a line for people in *warning, when the folder cannot be made or written.
  static std::unique_ptr<HistoryRecord> start(
      const std::string& root, const std::string& directory, std::string_view dialect, bool backup,
      std::string* warning,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  bool record(const std::vector<RunRow>& rows) override;
  bool retract(const std::vector<RunRow>& rows) override;

  // Puts the run's whole report (as writeReport writes it for the run's folder,
  // written a row at a time) and its log in place and notes its counts.
  // False, with a line for people in *warning, when any of it could not be
  // written (or its journal stopped taking records on the way).
  bool finish(const RunResult& result, const std::string& log, std::string* warning);

  // Removes the run's folder: for a run refused before it began, which did nothing.
  void discard();

  const std::string& id() const { return entry_.id; }
  const std::string& folder() const { return entry_.folder; }
  const std::string& logPath() const { return entry_.logPath; }
  // Where the run's report is (its journal until finish).
  const std::string& reportPath() const { return entry_.reportPath; }

 private:
  explicit HistoryRecord(HistoryEntry entry);
  HistoryEntry entry_;
  ReportJournal journal_;
  bool journalFailed_ = false;
  bool runOnDisk_ = false;  // run.json flushed
};

// Two journals a run keeps at once: a row goes to the second only once the
// first took it, so the second never names a script the run did not replace.
class JournalPair : public RunJournal {
 public:
  JournalPair(RunJournal* first, RunJournal* second);
  bool record(const std::vector<RunRow>& rows) override;
  bool retract(const std::vector<RunRow>& rows) override;

 private:
  RunJournal* first_;
  RunJournal* second_;
};

// The runs below root, newest first; those of directory alone when it is not
// empty (compared as absolute paths). Folders that are no run are left out.
std::vector<HistoryEntry> listHistory(const std::string& root, const std::string& directory = {});

// The run of that id below root, or nullopt.
std::optional<HistoryEntry> findHistoryRun(const std::string& root, const std::string& id);

// Notes that the run was restored: restorable() is false from then on. False
// when the note could not be written.
bool markRestored(const HistoryEntry& entry);

// Removes the oldest runs below root beyond keep; the number removed.
size_t pruneHistory(const std::string& root, size_t keep);

// The whole log of a run as its log.txt keeps it: one line each, the
// system's reason after a failure, the summary last.
std::string historyLogText(const std::vector<LogLine>& log, const std::string& summary);

}  // namespace qx

#endif  // QX_RUN_RUN_HISTORY_H_
