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

// Copies the row's backup over its file. Logs "恢复完成" on success and nothing
// on failure (a row without a backup, a backup that is gone, a read-only file).
RestoreResult restoreOne(const RunRow& row);

// Copies each row's backup over its file, in order; logs "<file> 恢复失败" for
// each copy that fails, then "全部恢复完成" whatever happened, also for no rows.
RestoreResult restoreAll(const std::vector<RunRow>& rows);

}  // namespace qx

#endif  // QX_RUN_RESTORE_H_
