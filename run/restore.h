// Putting backups back: one row, or every row of a run.
#ifndef QX_RUN_RESTORE_H_
#define QX_RUN_RESTORE_H_

#include <string>
#include <vector>

#include "run/run.h"

namespace qx {

struct RestoreResult {
  std::vector<std::string> log;  // UTF-8 lines without line ends
  bool ok = true;                // every copy succeeded
};

// What a restore does for a row whose file no longer exists: the window copies
// the backup to its place all the same; a restore from a saved report fails for
// it, as a file that is gone was removed or moved on purpose since.
enum class GoneFile { kRecreate, kFail };

// Copies the row's backup over its file. Logs "恢复完成" on success and nothing
// on failure (a row without a backup, a backup that is gone, a read-only file).
RestoreResult restoreOne(const RunRow& row, GoneFile gone = GoneFile::kRecreate);

// Copies each row's backup over its file, in order; logs "<file> 恢复失败" for
// each copy that fails, then "全部恢复完成" whatever happened, also for no rows.
RestoreResult restoreAll(const std::vector<RunRow>& rows, GoneFile gone = GoneFile::kRecreate);

}  // namespace qx

#endif  // QX_RUN_RESTORE_H_
