#include "run/restore.h"

#include <optional>
#include <set>

#include "platform/files.h"
#include "platform/paths.h"
#include "run/batch_writer.h"
#include "run/tree_lock.h"

namespace qx {
namespace {

constexpr char kNotOwnBackup[] = "备份不是这个文件的备份";
constexpr char kLink[] = "是链接";

// True when the row's file holds its backup's bytes already (a script a
// stopped run never replaced, or one restored before): nothing is copied, and
// the row counts as restored. Links are left to the copy, which refuses them.
bool holdsItsBackup(const RunRow& row) {
  if (!isPlainFile(row.file) || !isPlainFile(row.backup)) return false;
  const auto backup = readFile(row.backup);
  return backup && readFile(row.file) == backup;
}

// Why the row was not restored, nullopt when it was: a refusal's reason, or
// the empty text for a copy that failed.
std::optional<std::string> restoreRow(const RunRow& row, GoneFile gone) {
  if (row.backup.empty()) return "";
  if (!isNumberedBackupOf(row.file, row.backup)) return kNotOwnBackup;
  if (gone == GoneFile::kFail && !fileExists(row.file)) return "";
  if (holdsItsBackup(row)) return std::nullopt;
  switch (copyOverWithoutLinks(row.backup, row.file)) {
    case CopyOver::kCopied:
      return std::nullopt;
    case CopyOver::kLink:
      return kLink;
    case CopyOver::kFailed:
      break;
  }
  return "";
}

bool isWithin(const std::string& folder, const std::string& top) {
  if (!folder.starts_with(top)) return false;
  return folder.size() == top.size() || endsWithSeparator(top) ||
         folder[top.size()] == kPathSeparator;
}

// The deepest folder that holds every row's file; empty when there is none.
std::string commonFolder(const std::vector<RunRow>& rows) {
  std::string top = parentFolder(rows.front().file);
  for (const RunRow& row : rows) {
    const std::string folder = parentFolder(row.file);
    while (!top.empty() && !isWithin(folder, top)) top = parentFolder(top);
  }
  return top;
}

// Claims the folder that holds the rows' files. No lock file is made in a
// root: the rows of one run share the folder it converted. The folders
// between each file and that folder are looked at too, for a run on one of
// them. The folder in use, when one is, goes to *busy.
TreeClaim claimRows(const std::vector<RunRow>& rows, std::string* busy) {
  const std::string top = commonFolder(rows);
  const bool root = top.empty() || parentFolder(top).empty();
  TreeClaim claim = top.empty() ? TreeClaim() : claimTree(top, !root);
  if (claim.inUse) {
    *busy = top;
    return claim;
  }
  std::set<std::string> seen;
  for (const RunRow& row : rows) {
    std::string folder = parentFolder(row.file);
    if (!seen.insert(folder).second) continue;
    if (folderAboveInUse(folder, top)) {
      claim.inUse = true;
      *busy = folder;
      return claim;
    }
  }
  return claim;
}

}  // namespace

RestoreResult restoreOne(const RunRow& row, GoneFile gone) {
  RestoreResult result;
  std::string busy;
  const TreeClaim claim = claimRows({row}, &busy);
  if (claim.inUse) {
    result.ok = false;
    result.inUse = true;
    result.log.push_back(inUseLine(busy));
    return result;
  }
  const auto failure = restoreRow(row, gone);
  result.ok = !failure;
  result.failed = failure ? 1 : 0;
  if (result.ok) {
    result.log.push_back("恢复完成");
  } else if (!failure->empty()) {
    result.reason = *failure;
    result.log.push_back(displayPath(row.file) + " 恢复失败: " + *failure);
  }
  return result;
}

RestoreResult restoreAll(const std::vector<RunRow>& rows, GoneFile gone,
                         const std::function<void(size_t done)>& progress) {
  RestoreResult result;
  std::string busy;
  const TreeClaim claim = rows.empty() ? TreeClaim() : claimRows(rows, &busy);
  if (claim.inUse) {
    result.ok = false;
    result.inUse = true;
    result.log.push_back(inUseLine(busy));
    return result;
  }
  for (size_t done = 0; done < rows.size(); ++done) {
    const RunRow& row = rows[done];
    const auto failure = restoreRow(row, gone);
    if (progress) progress(done + 1);
    if (!failure) continue;
    result.ok = false;
    ++result.failed;
    std::string line = displayPath(row.file) + " 恢复失败";
    if (!failure->empty()) line += ": " + *failure;
    result.log.push_back(std::move(line));
  }
  result.log.push_back("全部恢复完成");
  return result;
}

}  // namespace qx
