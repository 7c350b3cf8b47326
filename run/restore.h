// Putting backups back: one row, or every row of a run.
//
// A row is restored only when it is one a run could have made: its file a
// ".txt" script below an Envir folder, inside the run's folder, its backup
// the file's own numbered backup beside it. Every folder from the run's
// folder down to the file is opened in turn, never through a link, and the
// file and its backup are read and written only through the last of them, so
// that a folder swapped for a link cannot lead a restore out of the tree.
//
// A row that tells what the run wrote and what the backup saved (its sums)
// is restored only when the file still holds the one and the backup the
// other: a file changed since is someone's work, a backup changed since is no
// longer what the run saved. Such a row is left as it is unless forced; a
// forced restore first keeps the file's content as a new numbered backup,
// so that nothing is lost either way. A row without sums (a report from
// before they were kept) is restored as it always was.
//
// A restore claims the run's folder as a run claims its tree (tree_lock.h),
// and restores nothing while another run holds it or a folder on the way to a
// file.
#ifndef QX_RUN_RESTORE_H_
#define QX_RUN_RESTORE_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/log_line.h"
#include "run/restore_failure.h"
#include "run/run.h"

namespace qx {

// What a restore does for a row whose file no longer exists: the window copies
// the backup to its place all the same; a restore from a saved report fails for
// it, as a file that is gone was removed or moved on purpose since.
enum class GoneFile { kRecreate, kFail };

struct RestoreOptions {
  // The folder the rows' run converted (native, absolute). Empty when not
  // known (a report from before it was kept): the deepest folder that holds
  // every row's file stands for it.
  std::string directory = {};
  GoneFile gone = GoneFile::kRecreate;
  // Restore rows whose file or backup changed since the run, after keeping
  // the file's content as a new numbered backup.
  bool force = false;
};

struct RestoreResult {
  // The lines to show, in order: failures (kFailure), the kept content of a
  // forced row and the closing line (kInfo).
  std::vector<LogLine> log;
  bool ok = true;           // every row was restored
  bool inUse = false;       // another run held the files: nothing was restored
  size_t failed = 0;        // rows whose backup was not put back
  size_t keptChanges = 0;   // of those, the rows left for a change since (isKeptChange)
  size_t copyFailures = 0;  // of those, the rows whose copy failed (isCopyFailure)
  // restoreOne: why the row was not restored, when it was not.
  std::optional<RestoreFailure> reason;
};

// Copies the row's backup over its file. Logs "恢复完成" on success; on
// failure "<file>" and the reason's text, except for a copy that failed (a
// row without a backup, a backup that is gone, a read-only file), which logs
// nothing; "<folder> 正在被另一个转换使用" when the file's folder is in use.
RestoreResult restoreOne(const RunRow& row, const RestoreOptions& options = {});

// Copies each row's backup over its file, in order; logs "<file> 恢复失败"
// for each copy that fails, "<file>" and the reason's text for a row refused,
// then "全部恢复完成" whatever happened, also for no rows. When the files are
// in use it logs only the line that says so. progress, when given, is told the
// number of rows done after each row.
RestoreResult restoreAll(const std::vector<RunRow>& rows, const RestoreOptions& options = {},
                         const std::function<void(size_t done)>& progress = {});

}  // namespace qx

#endif  // QX_RUN_RESTORE_H_
