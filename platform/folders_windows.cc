// Windows side of the folders of the platform layer: handles held with every
// kind of sharing, listings through FindFirstFileW, locks through LockFileEx.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/encoding_windows.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/handles_windows.h"
#include "platform/paths.h"

namespace qx {

namespace {

// The state of a running directory search.
struct Search {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // data holds an entry not yet looked at
};

}  // namespace

SystemError linkError() {
  return {static_cast<int>(kStoppedOnLink)};
}

struct ReadableFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Impl() { CloseHandle(h); }
};

ReadableFile::ReadableFile() = default;
ReadableFile::~ReadableFile() = default;
ReadableFile::ReadableFile(ReadableFile&& other) noexcept = default;
ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept = default;

std::optional<std::string_view> ReadableFile::readInto(std::string& buffer) {
  SetLastError(0);
  if (!impl_ || !status_.regular) return std::nullopt;
  std::optional<std::string> content = readHandle(impl_->h);
  if (!content) return std::nullopt;
  buffer = std::move(*content);
  return std::string_view(buffer);
}

// The folder is held open with every kind of sharing, so that nobody is kept
// from his own files; its path is looked at again after each open through it,
// to prove that the path still leads to the folder held.
struct FolderHandle::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring path;  // the system path that names it, through no link
  // Which folder h is, asked once: a held folder stays the same folder, and
  // every open through it compares with it.
  std::optional<FileId> id;
  ~Impl() { CloseHandle(h); }

  // True when path still names this folder itself, not a link put in its place.
  bool stillNamed() const {
    HANDLE named = openEntry(path, 0, kShareAll, true);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = id && idOfHandle(named) == id;
    CloseHandle(named);
    return same;
  }
};

FolderHandle::FolderHandle() = default;
FolderHandle::~FolderHandle() = default;
FolderHandle::FolderHandle(FolderHandle&& other) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept = default;

std::optional<FolderHandle> FolderHandle::open(const std::string& path) {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  HANDLE h = CreateFileW(system->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) ||
      !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    SetLastError(ERROR_DIRECTORY);
    return std::nullopt;
  }
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->h = h;
  folder.impl_->path = *system;
  folder.impl_->id = idOfHandle(h);
  // The chosen folder may be a link (a junction): its target's own path is
  // the one that names the folder held.
  if (!folder.impl_->stillNamed()) {
    std::wstring target(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), 0);
    if (n >= target.size()) {
      target.resize(n);
      n = GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    if (n > 0 && n < target.size()) folder.impl_->path = target.substr(0, n);
  }
  return folder;
}

std::optional<FolderHandle> FolderHandle::openChild(const std::string& /*name*/,
                                                    const std::string& path) const {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  HANDLE h = openEntry(*system, 0, kShareAll, true);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->h = h;
  folder.impl_->path = *system;
  // Not a reparse point, so not another volume mounted here: the parent's.
  if (impl_->id) folder.impl_->id = idOfHandleOn(h, impl_->id->device);
  if (!impl_->stillNamed()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return folder;
}

// Opened relative to the folder's handle: the file is the held folder's own,
// whatever the folder's path names by now, with no second open of that path
// to prove it (a request per script that a slow system feels).
std::optional<ReadableFile> FolderHandle::openFile(const std::string& name,
                                                   const std::string& /*path*/) const {
  SetLastError(0);
  HANDLE h = openInFolder(impl_->h, name, GENERIC_READ, FILE_SHARE_READ, false);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  ReadableFile file;
  file.impl_ = std::make_unique<ReadableFile::Impl>();
  file.impl_->h = h;
  // Not a reparse point: on the folder's volume.
  const auto status = impl_->id ? statusOfHandleOn(h, impl_->id->device) : std::nullopt;
  if (!status) return std::nullopt;
  file.status_ = *status;
  return file;
}

bool FolderHandle::removeFile(const std::string& /*name*/, const std::string& path) const {
  if (!impl_->stillNamed()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return qx::removeFile(path);
}

std::optional<FolderHandle> FolderHandle::duplicate() const {
  SetLastError(0);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!impl_ || !DuplicateHandle(GetCurrentProcess(), impl_->h, GetCurrentProcess(), &h, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS)) {
    return std::nullopt;
  }
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->h = h;
  folder.impl_->path = impl_->path;
  // The same folder: every check through the copy compares with its id.
  folder.impl_->id = impl_->id;
  return folder;
}

int FolderHandle::descriptor() const {
  return -1;
}

// A lock on a folder would be a handle opened without sharing, which keeps
// everyone (the user's own file manager too) from listing it: the lock
// files stand for it here.
TreeLockOutcome FolderHandle::lock() const {
  return TreeLockOutcome::kNoLock;
}

bool FolderHandle::lockedByAnother() const {
  return false;
}

bool folderLockHeld(const std::string& /*dir*/) {
  return false;
}

FileId FolderHandle::id() const {
  return impl_ && impl_->id ? *impl_->id : FileId();
}

struct TreeLock::Impl {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Removed once let go. Who opened it meanwhile and then gets its lock finds
  // that the path names no file, or another one, and tries again.
  ~Impl() {
    if (handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle);
    DeleteFileW(path.c_str());
  }
};

TreeLock::TreeLock() = default;
TreeLock::~TreeLock() = default;
TreeLock::TreeLock(TreeLock&& other) noexcept = default;
TreeLock& TreeLock::operator=(TreeLock&& other) noexcept = default;

namespace {

// Opens dir's lock file, not through a reparse point; creates it when asked.
HANDLE openLockFile(const std::string& dir, bool create) {
  std::string name = endsWithSeparator(dir) ? dir : dir + '\\';
  name.append(kTreeLockName);
  const auto system = systemPath(name);
  if (!system) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(system->c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Where the lock lies: a byte far beyond the end of the (empty) lock file, as
// a locked range stands in the way of reads, and nobody is to be kept from
// reading the file.
OVERLAPPED lockedRange() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

}  // namespace

TreeLockOutcome lockTree(const std::string& dir, TreeLock& lock) {
  lock = TreeLock();
  std::string name = endsWithSeparator(dir) ? dir : dir + '\\';
  name.append(kTreeLockName);
  const auto system = systemPath(name);
  if (!system) return TreeLockOutcome::kNoLock;
  // Each try that fails met a lock file being removed by the run that held it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto impl = std::make_unique<TreeLock::Impl>();
    impl->path = *system;
    impl->handle = openLockFile(dir, true);
    if (impl->handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_ACCESS_DENIED) return TreeLockOutcome::kNoLock;
      Sleep(1);
      continue;
    }
    OVERLAPPED at = lockedRange();
    if (!LockFileEx(impl->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
      const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
      CloseHandle(impl->handle);
      impl->handle = INVALID_HANDLE_VALUE;
      return busy ? TreeLockOutcome::kInUse : TreeLockOutcome::kNoLock;
    }
    HANDLE named = openLockFile(dir, false);
    const bool same = named != INVALID_HANDLE_VALUE && sameFile(named, impl->handle);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    if (same) {
      lock.impl_ = std::move(impl);
      return TreeLockOutcome::kLocked;
    }
    CloseHandle(impl->handle);
    impl->handle = INVALID_HANDLE_VALUE;
  }
  return TreeLockOutcome::kNoLock;
}

bool treeLockHeld(const std::string& dir) {
  HANDLE h = openLockFile(dir, false);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at = lockedRange();
  const bool held = !LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) &&
                    GetLastError() == ERROR_LOCK_VIOLATION;
  CloseHandle(h);
  return held;
}

DirectorySearch::~DirectorySearch() {
  closeFind();
}

void DirectorySearch::closeFind() {
  auto* search = static_cast<Search*>(handle_);
  if (search == nullptr) return;
  if (search->find != INVALID_HANDLE_VALUE) FindClose(search->find);
  delete search;
  handle_ = nullptr;
}

std::string DirectorySearch::findFile(const FolderHandle& folder, const std::string& dir,
                                      int mask) {
  std::string first = findFile(dir + "*.*", mask);
  // The listing went by the path: it is of the folder held only if the path
  // still leads there now that the search is open.
  if (!openFailed_ && !folder.impl_->stillNamed()) {
    closeFind();
    skipped_.clear();
    openFailed_ = true;
    openError_ = {ERROR_PATH_NOT_FOUND};
    return {};
  }
  return first;
}

std::string DirectorySearch::findFile(const std::string& pattern, int mask) {
  if (!pattern.empty()) {
    closeFind();
    skipped_.clear();
    openFailed_ = true;
    openError_ = {};
    if (const auto system = systemPath(pattern)) {
      auto search = new Search;
      search->find = FindFirstFileExW(system->c_str(), FindExInfoBasic, &search->data,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
      search->pending = search->find != INVALID_HANDLE_VALUE;
      // A pattern that matches nothing is no failure to open the directory.
      const DWORD error = search->pending ? 0 : GetLastError();
      openFailed_ = !search->pending && error != ERROR_FILE_NOT_FOUND;
      openError_ = {openFailed_ ? static_cast<int>(error) : 0};
      handle_ = search;
    }
  }
  entryAttributes_ = -1;
  entryIsLink_ = false;
  auto* search = static_cast<Search*>(handle_);
  if (search == nullptr) return {};
  const DWORD wanted = static_cast<DWORD>(mask & (kAttrMask | kAttrNormal));
  while (search->pending || FindNextFileW(search->find, &search->data)) {
    search->pending = false;
    const WIN32_FIND_DATAW& entry = search->data;
    if (!(entry.dwFileAttributes & wanted)) continue;
    if (auto name = wideToGbk(entry.cFileName)) {
      // The listing carries the entry's own attributes, those fileAttributes reads.
      entryAttributes_ = static_cast<int>(entry.dwFileAttributes & kAttrMask & ~kAttrReadOnly);
      entryIsLink_ = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      return *name;
    }
    skipped_.push_back(
        {wideToUtf8(entry.cFileName), static_cast<int>(entry.dwFileAttributes & kAttrMask)});
  }
  closeFind();
  return {};
}

}  // namespace qx
