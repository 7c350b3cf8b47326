#include "run/restore.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "run/batch_writer.h"
#include "run/content_sum.h"
#include "run/tree_lock.h"
#include "text/text.h"

namespace qx {
namespace {

bool isWithin(const std::string& folder, const std::string& top) {
  if (!folder.starts_with(top)) return false;
  return folder.size() == top.size() || endsWithSeparator(top) ||
         folder[top.size()] == kPathSeparator;
}

// The name of the entry path names in its folder.
std::string nameIn(const std::string& folder, const std::string& path) {
  return path.substr(folder.size() + (endsWithSeparator(folder) ? 0 : 1));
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

// The folders from top (excluded) down to path's folder (included), in that
// order; nullopt when path is not below top, or names a folder by "." or "..".
std::optional<std::vector<std::string>> foldersBelow(const std::string& top,
                                                     const std::string& path) {
  std::vector<std::string> chain;
  for (std::string folder = parentFolder(path); folder != top; folder = parentFolder(folder)) {
    if (folder.empty() || !isWithin(folder, top)) return std::nullopt;
    chain.insert(chain.begin(), folder);
  }
  return chain;
}

// A script the walk would have converted: a ".txt" name in a folder whose
// path, as the server reads it, holds "Envir".
bool isScriptPath(const std::string& path) {
  if (!path.ends_with(".txt")) return false;
  const std::string folder = parentFolder(path);
  const Text gbk = nativeToGbk(folder).value_or(folder);
  return findText(gbk, "Envir", Case::kFold) != -1;
}

// Why the row is no row a run could have made in top; nullopt when it is one.
std::optional<RestoreFailure> shapeFailure(const RunRow& row, const std::string& top) {
  if (row.backup.empty()) return RestoreFailure::kNoBackup;
  if (top.empty() || absolutePath(row.file) != row.file || !foldersBelow(top, row.file)) {
    return RestoreFailure::kOutsideRun;
  }
  if (!isScriptPath(row.file)) return RestoreFailure::kNotScript;
  if (!isNumberedBackupOf(row.file, row.backup)) return RestoreFailure::kNotOwnBackup;
  return std::nullopt;
}

// Opens the folder of the row's file from top down, never through a link.
std::optional<FolderHandle> openFolderOf(const std::string& top, const std::string& file,
                                         RestoreFailure* why) {
  std::optional<FolderHandle> folder = FolderHandle::open(top);
  std::string path = top;
  const std::vector<std::string> chain =
      foldersBelow(top, file).value_or(std::vector<std::string>());
  for (const std::string& next : chain) {
    if (!folder) break;
    const std::string name = nameIn(path, next);
    if (name == "." || name == "..") {
      *why = RestoreFailure::kOutsideRun;
      return std::nullopt;
    }
    folder = folder->openChild(name, next);
    if (!folder && lastSystemError() == linkError()) {
      *why = RestoreFailure::kLink;
      return std::nullopt;
    }
    path = next;
  }
  if (!folder) *why = RestoreFailure::kFileGone;
  return folder;
}

// Keeps the file's content, about to be overwritten, as its next numbered
// backup; its path, or empty when none could be made.
std::string keepContent(const FolderHandle& folder, const std::string& folderPath,
                        const std::string& file, const Bytes& content) {
  const std::string name = nameIn(folderPath, file);
  for (int n = 1; n < 10000; ++n) {
    const std::string suffix = ".bak" + std::to_string(n);
    switch (writeNewFileAt(folder, name + suffix, file + suffix, content, name, file)) {
      case NewCopy::kMade:
        return file + suffix;
      case NewCopy::kTaken:
        continue;
      case NewCopy::kFailed:
        return {};
    }
  }
  return {};
}

// Restores one row whose shape was checked; the reason when it was not
// restored. A forced restore that kept the file's content tells where in *kept.
std::optional<RestoreFailure> restoreRow(const RunRow& row, const std::string& top,
                                         const RestoreOptions& options, std::string* kept) {
  RestoreFailure why = RestoreFailure::kFileGone;
  const std::optional<FolderHandle> folder = openFolderOf(top, row.file, &why);
  if (!folder) return why;
  const std::string folderPath = parentFolder(row.file);
  const std::string name = nameIn(folderPath, row.file);
  const std::string backupName = nameIn(folderPath, row.backup);

  std::optional<ReadableFile> backupFile = folder->openFile(backupName, row.backup);
  if (!backupFile) {
    return lastSystemError() == linkError() ? RestoreFailure::kLink : RestoreFailure::kBackupGone;
  }
  const std::optional<Bytes> backup = backupFile->read();
  if (!backup) return RestoreFailure::kCopyFailed;

  std::optional<Bytes> current;
  if (std::optional<ReadableFile> file = folder->openFile(name, row.file)) {
    current = file->read();
    if (!current) return RestoreFailure::kCopyFailed;
  } else if (lastSystemError() == linkError()) {
    return RestoreFailure::kLink;
  } else if (options.gone == GoneFile::kFail) {
    return RestoreFailure::kFileGone;
  }
  // Put back already (a script a stopped run never replaced, or restored before).
  if (current == backup) return std::nullopt;

  const bool backupChanged = row.saved && contentSum(*backup) != *row.saved;
  const bool fileChanged = current && row.written && contentSum(*current) != *row.written;
  if (!options.force && backupChanged) return RestoreFailure::kBackupChanged;
  if (!options.force && fileChanged) return RestoreFailure::kChangedSince;
  if ((backupChanged || fileChanged) && current) {
    *kept = keepContent(*folder, folderPath, row.file, *current);
    if (kept->empty()) return RestoreFailure::kCopyFailed;
  }

  const std::optional<int64_t> time = modifiedTimeAt(*folder, backupName, row.backup);
  if (current) {
    if (!replaceFileAt(*folder, name, row.file, *backup, time)) return RestoreFailure::kCopyFailed;
  } else if (writeNewFileAt(*folder, name, row.file, *backup, backupName, row.backup) !=
             NewCopy::kMade) {
    return RestoreFailure::kCopyFailed;
  }
  return std::nullopt;
}

// Claims top, the folder the rows' run converted. No lock file is made in a
// root. The folders between each file and top are looked at too, for a run
// on one of them. The folder in use, when one is, goes to *busy.
TreeClaim claimRows(const std::vector<RunRow>& rows, const std::string& top, std::string* busy) {
  const bool root = top.empty() || parentFolder(top).empty();
  TreeClaim claim = top.empty() ? TreeClaim() : claimTree(top, !root);
  if (claim.inUse) {
    *busy = top;
    return claim;
  }
  std::set<std::string> seen;
  for (const RunRow& row : rows) {
    // A row no run makes is refused unread: its folders are none of the run's.
    std::string folder = parentFolder(row.file);
    if (shapeFailure(row, top) || !seen.insert(folder).second) continue;
    if (folderAboveInUse(folder, top)) {
      claim.inUse = true;
      *busy = folder;
      return claim;
    }
  }
  return claim;
}

std::string topOf(const std::vector<RunRow>& rows, const RestoreOptions& options) {
  if (!options.directory.empty()) return absolutePath(options.directory);
  return rows.empty() ? std::string() : commonFolder(rows);
}

// Why a copy failed, in the words restoreFailureText gives after " 恢复失败: ",
// and the backup's path when it is gone.
std::string copyFailureReason(const RunRow& row, RestoreFailure failure) {
  std::string_view text = restoreFailureText(failure);
  constexpr std::string_view kFailed = " 恢复失败: ";
  if (text.starts_with(kFailed)) text.remove_prefix(kFailed.size());
  std::string reason(text);
  if (failure == RestoreFailure::kBackupGone) reason += ": " + displayPath(row.backup);
  return reason;
}

// The line that says a forced restore kept the file's content first.
LogLine keptLine(const RunRow& row, const std::string& kept) {
  return {LogKind::kInfo, displayPath(row.file) + " 的内容已另存为 " + displayPath(kept), {}};
}

// Restores the row, and counts and tells the outcome in result; the reason
// when it was not restored. listed: told as in a list of many rows.
std::optional<RestoreFailure> restoreCounted(const RunRow& row, const std::string& top,
                                             const RestoreOptions& options, bool listed,
                                             RestoreResult& result) {
  std::string kept;
  std::optional<RestoreFailure> failure = shapeFailure(row, top);
  if (!failure) failure = restoreRow(row, top, options, &kept);
  if (!kept.empty()) result.log.push_back(keptLine(row, kept));
  if (!failure) return std::nullopt;
  result.ok = false;
  ++result.failed;
  if (isKeptChange(*failure)) ++result.keptChanges;
  if (isCopyFailure(*failure)) ++result.copyFailures;
  const LogKind kind = isKeptChange(*failure) ? LogKind::kWarning : LogKind::kFailure;
  if (!isCopyFailure(*failure)) {
    result.log.push_back({kind, displayPath(row.file).append(restoreFailureText(*failure)), {}});
  } else if (listed) {
    // The list says only that the copy failed; the reason rides along for
    // whoever shows it (the command line).
    result.log.push_back(
        {kind, displayPath(row.file) + " 恢复失败", copyFailureReason(row, *failure)});
  }
  return failure;
}

}  // namespace

RestoreResult restoreOne(const RunRow& row, const RestoreOptions& options) {
  RestoreResult result;
  std::string busy;
  const std::string top = topOf({row}, options);
  const TreeClaim claim = claimRows({row}, top, &busy);
  if (claim.inUse) {
    result.ok = false;
    result.inUse = true;
    result.log.push_back({LogKind::kFailure, inUseLine(busy), {}});
    return result;
  }
  result.reason = restoreCounted(row, top, options, false, result);
  if (result.ok) result.log.push_back({LogKind::kInfo, "恢复完成", {}});
  return result;
}

RestoreResult restoreAll(const std::vector<RunRow>& rows, const RestoreOptions& options,
                         const std::function<void(size_t done)>& progress) {
  RestoreResult result;
  std::string busy;
  const std::string top = topOf(rows, options);
  const TreeClaim claim = rows.empty() ? TreeClaim() : claimRows(rows, top, &busy);
  if (claim.inUse) {
    result.ok = false;
    result.inUse = true;
    result.log.push_back({LogKind::kFailure, inUseLine(busy), {}});
    return result;
  }
  for (size_t done = 0; done < rows.size(); ++done) {
    restoreCounted(rows[done], top, options, true, result);
    if (progress) progress(done + 1);
  }
  result.log.push_back({LogKind::kInfo, "全部恢复完成", {}});
  return result;
}

}  // namespace qx
