#include "run/restore.h"

#include "platform/platform.h"

namespace qx {
namespace {

bool restoreRow(const RunRow& row, GoneFile gone) {
  if (gone == GoneFile::kFail && !fileExists(row.file)) return false;
  return copyFile(row.backup, row.file);
}

}  // namespace

RestoreResult restoreOne(const RunRow& row, GoneFile gone) {
  RestoreResult result;
  result.ok = restoreRow(row, gone);
  if (result.ok) result.log.push_back("恢复完成");
  return result;
}

RestoreResult restoreAll(const std::vector<RunRow>& rows, GoneFile gone) {
  RestoreResult result;
  for (const RunRow& row : rows) {
    if (restoreRow(row, gone)) continue;
    result.ok = false;
    result.log.push_back(displayPath(row.file) + " 恢复失败");
  }
  result.log.push_back("全部恢复完成");
  return result;
}

}  // namespace qx
