// Why a restore leaves a file as it is. Each reason is told after the file's
// path, always by the one text restoreFailureText gives; what a caller does
// with it (a line in the window's log, an exit code) follows from the reason,
// never from its text.
#ifndef QX_RUN_RESTORE_FAILURE_H_
#define QX_RUN_RESTORE_FAILURE_H_

#include <string_view>

namespace qx {

enum class RestoreFailure {
  kNoBackup,       // the run made no backup of it
  kFileGone,       // the file is gone (a report's restore does not bring it back)
  kBackupGone,     // its backup is gone
  kCopyFailed,     // the backup could not be put in its place (a read-only file)
  kNotOwnBackup,   // the row names as backup something else than the file's numbered backup
  kLink,           // the file, its backup or a folder on the way is a link
  kNotScript,      // no .txt script below an Envir folder
  kOutsideRun,     // not below the folder the run converted
  kChangedSince,   // the file no longer holds what the run wrote: someone's work since
  kBackupChanged,  // the backup no longer holds what the run saved
};

// The text told after the path (UTF-8, with its leading space), e.g.
// " 恢复失败: 是链接", " 在转换后被改动，未恢复".
std::string_view restoreFailureText(RestoreFailure reason);

// True for the reasons the list of a restore of many rows tells as the plain
// " 恢复失败" (and a restore of the selected row not at all): the copy could
// not be made, whoever asked; the command line names them for one file.
bool isCopyFailure(RestoreFailure reason);

// True for a file left alone because it or its backup changed since the run:
// nothing failed, the operator's work was kept, and `restore --force` puts
// the backup back all the same (keeping the file's content as a new backup).
bool isKeptChange(RestoreFailure reason);

}  // namespace qx

#endif  // QX_RUN_RESTORE_FAILURE_H_
