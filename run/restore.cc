#include "run/restore.h"

#include "text/platform.h"

namespace qx {

RestoreResult restoreOne(const RunRow& row) {
  RestoreResult result;
  result.ok = copyFile(row.backup, row.file);
  if (result.ok) result.log.push_back("恢复完成");
  return result;
}

RestoreResult restoreAll(const std::vector<RunRow>& rows) {
  RestoreResult result;
  for (const RunRow& row : rows) {
    if (copyFile(row.backup, row.file)) continue;
    result.ok = false;
    result.log.push_back(displayPath(row.file) + " 恢复失败");
  }
  result.log.push_back("全部恢复完成");
  return result;
}

}  // namespace qx
