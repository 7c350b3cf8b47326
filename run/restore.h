// Putting backups back: one row, or every row of a run.
//
// A row is restored only when its backup is the file's own numbered backup
// (the file's path followed by ".bak" and digits: same folder, same name) and
// neither is a link; a row read from a report may name anything. The copy
// never follows a link: it takes the file's name itself. A restore claims the
// folder its files are in as a run claims its tree (tree_lock.h), and restores
// nothing while another run holds it or a folder on the way to a file.
#ifndef QX_RUN_RESTORE_H_
#define QX_RUN_RESTORE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "run/run.h"

namespace qx {

struct RestoreResult {
  std::vector<std::string> log;  // UTF-8 lines without line ends
  bool ok = true;                // every copy succeeded
  bool inUse = false;            // another run held the files: nothing was restored
  size_t failed = 0;             // rows whose backup was not put back
  // restoreOne: why the row was refused before any copy ("备份不是这个文件的
  // 备份", "是链接"); empty when it was not, or when the copy itself failed.
  std::string reason;
};

// What a restore does for a row whose file no longer exists: the window copies
// the backup to its place all the same; a restore from a saved report fails for
// it, as a file that is gone was removed or moved on purpose since.
enum class GoneFile { kRecreate, kFail };

// Copies the row's backup over its file. Logs "恢复完成" on success; on
// failure "<file> 恢复失败: <reason>" when the row was refused, and nothing
// for a failed copy (a row without a backup, a backup that is gone, a
// read-only file); "<folder> 正在被另一个转换使用" when the file's folder is
// in use.
RestoreResult restoreOne(const RunRow& row, GoneFile gone = GoneFile::kRecreate);

// Copies each row's backup over its file, in order; logs "<file> 恢复失败"
// for each copy that fails (with ": <reason>" for a refused row), then
// "全部恢复完成" whatever happened, also for no rows. When the files are in
// use it logs only the line that says so. progress, when given, is told the
// number of rows done after each row.
RestoreResult restoreAll(const std::vector<RunRow>& rows, GoneFile gone = GoneFile::kRecreate,
                         const std::function<void(size_t done)>& progress = {});

}  // namespace qx

#endif  // QX_RUN_RESTORE_H_
