/*
 * Folder-relative file operations on Windows, done by path. Most of them first call stillInFolder
 * to confirm that the path's parent still resolves to the held folder, then hand the work to the
 * path-based staging, copying, stamping and flushing functions. The name arguments go unused; only
 * full paths matter. Failures are reported through the thread's last error, which each writer
 * clears at entry.
 */
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace qx {
namespace {

// True when path still names a file of the folder held, not one that a folder
// swapped for a link since leads to: Windows writes by path.
bool stillInFolder(const FolderHandle& folder, const std::string& path) {
  // Compares the current identity of the path's parent folder with the held one, so a folder
  // swapped for a link since it was opened fails instead of redirecting the write.
  const auto named = folderId(parentFolder(path));
  if (named && *named == folder.id()) return true;
  SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

std::optional<std::wstring> longPath(const std::string& path) {
  auto wide = gbkToWide(path);
  if (!wide) return std::nullopt;
  // A drive-absolute path such as "C:\a\b" becomes "\\?\C:\a\b", lifting the 260-character limit;
  // relative and UNC paths pass unchanged.
  if (wide->size() >= 3 && (*wide)[1] == L':' && (*wide)[2] == L'\\') return L"\\\\?\\" + *wide;
  return wide;
}

bool setModifiedTime(const std::string& path, int64_t modifiedNs) {
  const auto wide = longPath(path);
  if (!wide) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the time lands on the entry named rather
  // than its target; the share flags let this open succeed while others hold the file.
  HANDLE h = CreateFileW(wide->c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns ticks, for example 1,500 ns gives 15 ticks, stored as low and high
  // 32-bit halves.
  const uint64_t ticks = static_cast<uint64_t>(modifiedNs / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = SetFileTime(h, nullptr, nullptr, &time);
  CloseHandle(h);
  return ok;
}

}  // namespace

bool replaceFileAt(const FolderHandle& folder, const std::string& /*name*/, const std::string& path,
                   std::string_view bytes, std::optional<int64_t> modifiedNs) {
  // Cleared so that a failure not set by a system call reports no stale code.
  SetLastError(0);
  if (!stillInFolder(folder, path)) return false;
  if (!isPlainFile(path)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  std::optional<StagedFile> staged = stageFile(path, bytes);
  // The replacement is written beside the target and then placed over it; any failure keeps the
  // last error of that step.
  if (!staged || !staged->place()) return false;
  // A failure to set the time is ignored, because the new content is already in place.
  if (modifiedNs) setModifiedTime(path, *modifiedNs);
  return true;
}

NewCopy writeNewFileAt(const FolderHandle& folder, const std::string& /*name*/,
                       const std::string& path, std::string_view /*bytes*/,
                       const std::string& /*model*/, const std::string& modelPath) {
  SetLastError(0);
  if (!stillInFolder(folder, path) || !isPlainFile(modelPath)) return NewCopy::kFailed;
  // The model holds the bytes (the caller read them from it): its copy keeps
  // its attributes and times as the system copies them.
  return copyToNewFile(modelPath, path, Flush::kNow);
}

std::optional<StagedFile> stageFileAt(const FolderHandle& folder, const std::string& /*name*/,
                                      const std::string& path, std::string_view bytes) {
  SetLastError(0);
  if (!stillInFolder(folder, path)) return std::nullopt;
  if (!isPlainFile(path)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return std::nullopt;
  }
  return stageFile(path, bytes);
}

NewCopy copyToNewFileAt(const FolderHandle& folder, const std::string& /*source*/,
                        const std::string& sourcePath, const std::string& /*target*/,
                        const std::string& targetPath, Flush flush) {
  SetLastError(0);
  if (!stillInFolder(folder, targetPath) || !isPlainFile(sourcePath)) return NewCopy::kFailed;
  return copyToNewFile(sourcePath, targetPath, flush);
}

bool flushCopyAt(const FolderHandle& folder, const std::string& /*name*/, const std::string& path) {
  // The flush runs only when the path is still in the folder.
  return stillInFolder(folder, path) && flushWritten(path);
}

// As flushFileSystem: each file was flushed as it was written.
bool flushFileSystemAt(const FolderHandle& /*folder*/) {
  return false;
}

std::optional<FileStamp> entryStampAt(const FolderHandle& folder, const std::string& /*name*/,
                                      const std::string& path) {
  if (!stillInFolder(folder, path)) return std::nullopt;
  return entryStamp(path);
}

bool existsAt(const FolderHandle& /*folder*/, const std::string& /*name*/,
              const std::string& path) {
  // No folder check here: the answer is for the path as it stands now.
  return fileExists(path);
}

std::optional<int64_t> modifiedTimeAt(const FolderHandle& folder, const std::string& /*name*/,
                                      const std::string& path) {
  if (!stillInFolder(folder, path)) return std::nullopt;
  // The stamp is read without following a link, as entryStamp opens the entry itself.
  const auto stamp = entryStamp(path);
  if (!stamp) return std::nullopt;
  return stamp->modifiedNs;
}

bool listsOtherKind(int /*attributes*/) {
  return false;
}

}  // namespace qx
