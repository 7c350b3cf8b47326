// Windows side of the platform layer, on the wide-character API.
//
// Native paths are GBK; each operation turns its path into an absolute UTF-16
// path with the extended-length prefix ("\\?\C:\..." or "\\?\UNC\server\..."),
// so that paths longer than 260 characters work, and turns names it reads back
// into GBK.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "platform/encoding_windows.h"
#include "platform/platform.h"
#include "text/encoding.h"

namespace qx {

const char kPathSeparator = '\\';

namespace {

constexpr UINT kGbk = 936;

// Attributes SetFileAttributesW accepts that a replaced file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

// The error an open that met a link gives (ERROR_STOPPED_ON_SYMLINK, which
// the headers may lack).
constexpr DWORD kStoppedOnLink = 681;

// The words people read for the errors a run meets most.
struct ErrorText {
  DWORD code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {ERROR_ACCESS_DENIED, "权限不够"},
    {ERROR_SHARING_VIOLATION, "文件正被其他程序使用"},
    {ERROR_LOCK_VIOLATION, "文件正被其他程序使用"},
    {ERROR_DISK_FULL, "磁盘已满"},
    {ERROR_HANDLE_DISK_FULL, "磁盘已满"},
    {ERROR_FILE_NOT_FOUND, "文件不存在"},
    {ERROR_PATH_NOT_FOUND, "文件不存在"},
    {ERROR_WRITE_PROTECT, "只读文件系统"},
    {ERROR_FILE_TOO_LARGE, "文件太大"},
    {ERROR_FILENAME_EXCED_RANGE, "路径太长"},
    {ERROR_IO_DEVICE, "输入输出错误"},
    {ERROR_CRC, "输入输出错误"},
    {kStoppedOnLink, "是链接"},
};

// Deletes a file that a failed step leaves behind, keeping the reason of that failure.
void deleteKeepingError(const std::wstring& path) {
  const DWORD saved = GetLastError();
  DeleteFileW(path.c_str());
  SetLastError(saved);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The absolute, normalised form of a UTF-16 path ("/" becomes "\", "." and ".."
// are resolved against the current directory of the drive).
std::optional<std::wstring> fullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  while (size > 0) {
    std::wstring out(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
    if (n == 0) break;
    if (n < size) {
      out.resize(n);
      return out;
    }
    size = n;  // the current directory changed in between; try again
  }
  return std::nullopt;
}

// A native path as the system's functions take it: absolute, UTF-16, with the
// extended-length prefix. Nullopt for the empty path or one that is no GBK.
std::optional<std::wstring> systemPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto wide = gbkToWide(path);
  if (!wide) return std::nullopt;
  if (startsWith(*wide, L"\\\\?\\") || startsWith(*wide, L"\\\\.\\")) return wide;
  auto full = fullPath(*wide);
  if (!full) return std::nullopt;
  if (startsWith(*full, L"\\\\.\\")) return full;  // a device such as NUL
  if (startsWith(*full, L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

DWORD attributesOf(const std::wstring& systemPath) {
  return GetFileAttributesW(systemPath.c_str());
}

// The folder part of a system path (everything before its last "\").
std::wstring folderOf(const std::wstring& systemPath) {
  const size_t slash = systemPath.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : systemPath.substr(0, slash);
}

// The file that writing to `target` must replace: a link's final target.
std::optional<std::wstring> writeTarget(const std::wstring& target, DWORD attrs) {
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return target;
  HANDLE h = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  if (n >= out.size()) {
    out.resize(n);
    n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= out.size()) return std::nullopt;
  out.resize(n);
  return out;
}

// A fresh, empty file beside `target` whose name starts with "." and does not
// end in a script's extension, so that one left behind by a crash is never
// taken for a script.
std::optional<std::wstring> createTemporary(const std::wstring& target) {
  static std::atomic<unsigned> counter{0};
  const std::wstring folder = folderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // ".qxconvert-", six letters or digits, ".tmp": the name a later run
    // recognises as the leftover of a write that was cut short.
    uint64_t seed = (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64() ^
                    (uint64_t{counter++} * 0x9E3779B97F4A7C15ull);
    std::wstring random;
    for (int i = 0; i < 6; ++i) {
      random += L"0123456789abcdefghijklmnopqrstuvwxyz"[seed % 36];
      seed /= 36;
    }
    const std::wstring name = folder + L"\\.qxconvert-" + random + L".tmp";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return name;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool writeAll(const std::wstring& path, std::string_view bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = WriteFile(h, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(h);
  const DWORD error = GetLastError();
  if (!CloseHandle(h)) return false;
  SetLastError(error);
  return ok;
}

// Puts the finished temporary file `temp` in place of the existing file
// `target`, which keeps its identity (creation time, security, streams).
// ReplaceFileW moves the old file aside first; without a name to move it to,
// one of its failures leaves the old file deleted and the new one under its
// temporary name, so it always gets one, and a failure after the move puts
// the old file back.
bool replaceExisting(const std::wstring& temp, const std::wstring& target) {
  const std::wstring previous = temp + L".old";
  if (ReplaceFileW(target.c_str(), temp.c_str(), previous.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                   nullptr)) {
    DeleteFileW(previous.c_str());
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is under `previous`; if it cannot go back, it stays there
    // rather than be lost.
    MoveFileExW(previous.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  DeleteFileW(temp.c_str());
  SetLastError(error);
  return false;
}

// Puts the finished temporary file in place of `target`. An existing target
// keeps its attributes, plus the archive bit of a changed file; a new one
// takes `attrsForNew`. The temporary file is gone afterwards, whatever happened.
bool commit(const std::wstring& temp, const std::wstring& target, DWORD targetAttrs,
            DWORD attrsForNew) {
  bool ok;
  DWORD attrs;
  if (targetAttrs != INVALID_FILE_ATTRIBUTES) {
    ok = replaceExisting(temp, target);
    attrs = (targetAttrs & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  } else {
    ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!ok) deleteKeepingError(temp);
    attrs = (attrsForNew & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  }
  if (!ok) return false;
  // Some file systems do not carry the attributes over; set them as they must be.
  const DWORD now = GetFileAttributesW(target.c_str());
  if ((now & (kKeptAttributes | FILE_ATTRIBUTE_ARCHIVE)) != attrs) {
    SetFileAttributesW(target.c_str(), attrs);
  }
  return true;
}

// Where a write or copy to `path` goes, and the attributes found there
// (INVALID_FILE_ATTRIBUTES for a new file). Nullopt when nothing may be
// written there: a directory, a read-only file, an unusable path.
struct Destination {
  std::wstring path;
  DWORD attrs;
};
std::optional<Destination> destinationOf(const std::string& path) {
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  auto target = writeTarget(*system, attributesOf(*system));
  if (!target) return std::nullopt;
  const DWORD attrs = attributesOf(*target);
  if (attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return Destination{*target, attrs};
}

// The state of a running directory search.
struct Search {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // data holds an entry not yet looked at
};

}  // namespace

SystemError lastSystemError() {
  return {static_cast<int>(GetLastError())};
}

SystemError accessDeniedError() {
  return {ERROR_ACCESS_DENIED};
}

std::string systemErrorText(SystemError error) {
  if (!error) return {};
  for (const ErrorText& known : kErrorTexts) {
    if (static_cast<int>(known.code) == error.code) return known.text;
  }
  return "系统错误 " + std::to_string(error.code);
}

bool endsWithSeparator(std::string_view nativePath) {
  size_t i = 0;
  bool last = false;
  while (i < nativePath.size()) {
    const auto byte = static_cast<unsigned char>(nativePath[i]);
    last = byte == '\\' || byte == '/';
    i += IsDBCSLeadByteEx(kGbk, byte) ? 2 : 1;
  }
  return last;
}

namespace {

// The whole content of the file open at h; nullopt, with the system's error,
// when it is no file on a disk or a read fails.
std::optional<Bytes> readHandle(HANDLE h) {
  Bytes content;
  bool ok = GetFileType(h) == FILE_TYPE_DISK;
  LARGE_INTEGER size;
  if (ok && GetFileSizeEx(h, &size)) content.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[65536];
  while (ok) {
    DWORD got = 0;
    ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    if (!ok || got == 0) break;
    content.append(buffer, got);
  }
  if (!ok) return std::nullopt;
  return content;
}

}  // namespace

std::optional<Bytes> readFile(const std::string& path) {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  HANDLE h = CreateFileW(system->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto content = readHandle(h);
  const DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return content;
}

std::optional<Bytes> readFile(const std::string& path, const FileStatus& status) {
  if (!status.regular) {
    SetLastError(0);
    return std::nullopt;
  }
  return readFile(path);
}

// A replacement written and flushed, not yet put in place of its target.
struct StagedFile::Impl {
  std::wstring temp;
  std::wstring target;
  DWORD targetAttrs;
};

StagedFile::StagedFile() = default;
StagedFile::StagedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedFile::StagedFile(StagedFile&& other) noexcept = default;

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (impl_) DeleteFileW(impl_->temp.c_str());
    impl_ = std::move(other.impl_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (impl_) DeleteFileW(impl_->temp.c_str());
}

// The replacement was flushed as it was written.
bool StagedFile::place() {
  SetLastError(0);
  if (!impl_) return false;
  const std::unique_ptr<Impl> impl = std::move(impl_);
  return commit(impl->temp, impl->target, impl->targetAttrs, FILE_ATTRIBUTE_NORMAL);
}

std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes) {
  SetLastError(0);
  const auto destination = destinationOf(path);
  if (!destination) return std::nullopt;
  const auto temp = createTemporary(destination->path);
  if (!temp) return std::nullopt;
  if (!writeAll(*temp, bytes)) {
    deleteKeepingError(*temp);
    return std::nullopt;
  }
  return StagedFile(std::make_unique<StagedFile::Impl>(
      StagedFile::Impl{*temp, destination->path, destination->attrs}));
}

bool writeFile(const std::string& path, std::string_view bytes) {
  auto staged = stageFile(path, bytes);
  return staged && staged->place();
}

namespace {

// The attributes of a file that may be copied (no directory), or
// INVALID_FILE_ATTRIBUTES.
DWORD sourceAttributes(const std::wstring& from) {
  const DWORD attrs = attributesOf(from);
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)
             ? attrs
             : INVALID_FILE_ATTRIBUTES;
}

// A flushed copy of `from` in a temporary file beside `target`, removable
// and renamable; nullopt, with nothing left behind, when it cannot be made.
// The copy lands in the temporary file first, so that a copy that fails
// half-way never leaves a half-written target.
std::optional<std::wstring> copyBeside(const std::wstring& from, const std::wstring& target) {
  const auto temp = createTemporary(target);
  if (!temp) return std::nullopt;
  if (!CopyFileW(from.c_str(), temp->c_str(), FALSE)) {
    deleteKeepingError(*temp);
    return std::nullopt;
  }
  // CopyFileW gave the temporary file the source's attributes; it must stay
  // removable and renamable until it is in place.
  SetFileAttributesW(temp->c_str(), FILE_ATTRIBUTE_NORMAL);
  // A copy is a backup: on the disk before it takes its name.
  HANDLE h = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool flushed = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
  const DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  SetLastError(error);
  if (!flushed) {
    deleteKeepingError(*temp);
    return std::nullopt;
  }
  return temp;
}

bool isReparsePoint(const std::wstring& path) {
  const DWORD attrs = attributesOf(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool copyFile(const std::string& source, const std::string& target, Flush /*flush*/) {
  SetLastError(0);
  const auto from = systemPath(source);
  if (!from) return false;
  const DWORD sourceAttrs = sourceAttributes(*from);
  if (sourceAttrs == INVALID_FILE_ATTRIBUTES) return false;
  const auto destination = destinationOf(target);
  if (!destination) return false;
  const auto temp = copyBeside(*from, destination->path);
  if (!temp) return false;
  return commit(*temp, destination->path, destination->attrs, sourceAttrs);
}

NewCopy copyToNewFile(const std::string& source, const std::string& target, Flush /*flush*/) {
  const auto from = systemPath(source);
  const auto to = systemPath(target);
  if (!from || !to) return NewCopy::kFailed;
  const DWORD sourceAttrs = sourceAttributes(*from);
  if (sourceAttrs == INVALID_FILE_ATTRIBUTES) return NewCopy::kFailed;
  if (attributesOf(*to) != INVALID_FILE_ATTRIBUTES) return NewCopy::kTaken;
  const auto temp = copyBeside(*from, *to);
  if (!temp) return NewCopy::kFailed;
  // Without MOVEFILE_REPLACE_EXISTING the move takes the name only while
  // nothing holds it.
  if (!MoveFileExW(temp->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp->c_str());
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? NewCopy::kTaken
                                                                       : NewCopy::kFailed;
  }
  SetFileAttributesW(to->c_str(), (sourceAttrs & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  return NewCopy::kMade;
}

CopyOver copyOverWithoutLinks(const std::string& source, const std::string& target) {
  const auto from = systemPath(source);
  const auto to = systemPath(target);
  if (!from || !to) return CopyOver::kFailed;
  if (isReparsePoint(*from) || isReparsePoint(*to)) return CopyOver::kLink;
  const DWORD sourceAttrs = sourceAttributes(*from);
  if (sourceAttrs == INVALID_FILE_ATTRIBUTES) return CopyOver::kFailed;
  const DWORD targetAttrs = attributesOf(*to);
  if (targetAttrs != INVALID_FILE_ATTRIBUTES &&
      (targetAttrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    return CopyOver::kFailed;
  }
  const auto temp = copyBeside(*from, *to);
  if (!temp) return CopyOver::kFailed;
  return commit(*temp, *to, targetAttrs, sourceAttrs) ? CopyOver::kCopied : CopyOver::kFailed;
}

bool appendToFile(const std::string& path, std::string_view bytes) {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return false;
  HANDLE h = CreateFileW(system->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(h, &size) && SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
  const bool sized = ok;
  while (ok && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    ok = WriteFile(h, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(h);
  const DWORD error = GetLastError();
  // What was there stays whole: part of the bytes is no record.
  if (!ok && sized && SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h)) {
    FlushFileBuffers(h);
  }
  CloseHandle(h);
  if (!ok) SetLastError(error);
  return ok;
}

bool isPlainFile(const std::string& path) {
  const auto system = systemPath(path);
  if (!system) return false;
  const DWORD attrs = attributesOf(*system);
  return attrs != INVALID_FILE_ATTRIBUTES &&
         !(attrs &
           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// True when both handles are open on the same file.
bool sameFile(HANDLE a, HANDLE b);

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The status of the file open at h.
std::optional<FileStatus> statusOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  auto join = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
  FileStatus status;
  status.regular = disk && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FileStamp& stamp = status.stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = join(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  // File times count 100 ns; a replaced file is a new file with a new creation time.
  stamp.modifiedNs = static_cast<int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) * 100);
  stamp.changedNs = static_cast<int64_t>(
      join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime) * 100);
  return status;
}

// The status of what path names; with FILE_FLAG_OPEN_REPARSE_POINT in flags,
// of a link itself.
std::optional<FileStatus> statusAt(const std::string& path, DWORD flags) {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  // No access to the content is asked for: a stamp never stands in anyone's way.
  HANDLE h = CreateFileW(system->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto status = statusOfHandle(h);
  CloseHandle(h);
  return status;
}

// Opens the entry at the system path, not through a reparse point, with the
// access and sharing given; INVALID_HANDLE_VALUE with kStoppedOnLink when it
// is one, with ERROR_DIRECTORY when `folder` asks for a folder and it is none.
HANDLE openEntry(const std::wstring& system, DWORD access, DWORD share, bool folder) {
  HANDLE h = CreateFileW(system.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0),
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD error = 0;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    error = GetLastError();
  } else if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = kStoppedOnLink;
  } else if (folder && !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ERROR_DIRECTORY;
  }
  if (error == 0) return h;
  CloseHandle(h);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<FileStatus> fileStatus(const std::string& path) {
  return statusAt(path, 0);
}

std::optional<FileStamp> entryStamp(const std::string& path) {
  const auto status = statusAt(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!status) return std::nullopt;
  return status->stamp;
}

std::optional<FileId> folderId(const std::string& path) {
  const auto status = statusAt(path, 0);
  if (!status) return std::nullopt;
  return FileId{status->stamp.device, status->stamp.file};
}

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

std::optional<Bytes> ReadableFile::read() {
  SetLastError(0);
  if (!impl_ || !status_.regular) return std::nullopt;
  return readHandle(impl_->h);
}

// The folder is held open with every kind of sharing, so that nobody is kept
// from his own files; its path is looked at again after each open through it,
// to prove that the path still leads to the folder held.
struct FolderHandle::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring path;  // the system path that names it, through no link
  ~Impl() { CloseHandle(h); }

  // True when path still names this folder itself, not a link put in its place.
  bool stillNamed() const {
    HANDLE named = openEntry(path, 0, kShareAll, true);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(named, h);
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
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    SetLastError(ERROR_DIRECTORY);
    return std::nullopt;
  }
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->h = h;
  folder.impl_->path = *system;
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
  if (!impl_->stillNamed()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return folder;
}

std::optional<ReadableFile> FolderHandle::openFile(const std::string& /*name*/,
                                                   const std::string& path) const {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return std::nullopt;
  HANDLE h = openEntry(*system, GENERIC_READ, FILE_SHARE_READ, false);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  ReadableFile file;
  file.impl_ = std::make_unique<ReadableFile::Impl>();
  file.impl_->h = h;
  if (!impl_->stillNamed()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const auto status = statusOfHandle(h);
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

int FolderHandle::descriptor() const {
  return -1;
}

FileId FolderHandle::id() const {
  const auto status = impl_ ? statusOfHandle(impl_->h) : std::nullopt;
  if (!status) return {};
  return {status->stamp.device, status->stamp.file};
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  const auto status = fileStatus(path);
  if (!status) return std::nullopt;
  return status->stamp;
}

// Every replacement was flushed as it was written: nothing is left to do.
void flushFileSystem(const std::string& /*path*/) {}

// A copy was flushed before it took its name (a volume's flush needs rights a
// user seldom has).
bool flushCopy(const std::string& /*target*/) {
  SetLastError(0);
  return true;
}

bool removeFile(const std::string& path) {
  SetLastError(0);
  const auto system = systemPath(path);
  if (!system) return false;
  if (DeleteFileW(system->c_str())) return true;
  const DWORD error = GetLastError();
  const DWORD attrs = attributesOf(*system);
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) ||
      (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(error);
    return false;
  }
  SetFileAttributesW(system->c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(system->c_str())) return true;
  const DWORD again = GetLastError();
  SetFileAttributesW(system->c_str(), attrs);
  SetLastError(again);
  return false;
}

bool fileExists(const std::string& path) {
  const auto system = systemPath(path);
  return system && attributesOf(*system) != INVALID_FILE_ATTRIBUTES;
}

int fileAttributes(const std::string& path) {
  const auto system = systemPath(path);
  if (!system) return -1;
  const DWORD attrs = attributesOf(*system);
  if (attrs == INVALID_FILE_ATTRIBUTES) return -1;
  return static_cast<int>(attrs & kAttrMask);
}

std::string parentFolder(const std::string& path) {
  // "\" may be the second byte of a GBK character: characters are stepped
  // over whole.
  size_t last = std::string::npos;
  size_t end = path.size();
  while (end > 0 && endsWithSeparator(path.substr(0, end)) && !(end == 3 && path[1] == ':')) {
    --end;
  }
  for (size_t i = 0; i < end;) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < end) {
      i += 2;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
    ++i;
  }
  if (last == std::string::npos || last + 1 >= end) return {};
  // The root of a drive keeps its separator.
  if (last == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, last);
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

// True when both handles are open on the same file.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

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

Text DirectorySearch::findFile(const FolderHandle& folder, const std::string& dir, int mask) {
  Text first = findFile(dir + "*.*", mask);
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

Text DirectorySearch::findFile(const std::string& pattern, int mask) {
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

bool runProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::string line = argv[0];
  for (size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
  auto commandLine = gbkToWide(line);
  if (!commandLine) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Returns at once for a program without windows; the result does not matter.
  WaitForInputIdle(process.hProcess, 1000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::string absolutePath(const std::string& path) {
  const auto wide = gbkToWide(path);
  if (!wide || wide->empty()) return path;
  auto full = fullPath(*wide);
  if (!full) return path;
  // Keep the separator of a drive's root ("D:\"): without it "D:" would name
  // the current directory of drive D.
  while (full->size() > 3 && full->back() == L'\\') full->pop_back();
  return wideToGbk(*full).value_or(path);
}

std::string windowsPathOf(const std::string& absoluteNativePath) {
  return absoluteNativePath;
}

std::optional<Text> nativeToGbk(const std::string& nativePath) {
  return nativePath;
}

std::optional<std::string> nativeFromGbk(const Text& gbkPath) {
  return gbkPath;
}

std::optional<std::string> nativePathOfServerPath(const Text& serverPath) {
  return serverPath;
}

std::string displayPath(const std::string& nativePath) {
  // One line whatever the name holds: control characters as "\xNN".
  std::string out;
  for (const char c : gbkToUtf8Lossy(nativePath)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(wideToUtf8(wide[i]));
  LocalFree(wide);
  return out;
}

std::optional<std::string> pathFromArgument(const std::string& argument) {
  return utf8ToGbk(argument);
}

namespace {

// Writes to a console in UTF-16, a line at a time, so that Chinese text shows
// whatever code page the console uses. Each line is read as UTF-8, or as GBK
// when it is no valid UTF-8 (a converted script written to the console).
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (c == '\n') flushPending();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.find('\n') != std::string::npos) flushPending();
    return n;
  }
  int sync() override {
    flushPending();
    return 0;
  }

 private:
  void flushPending() {
    // Only whole lines, unless asked to flush, so that no character is cut.
    if (pending_.empty()) return;
    std::wstring wide;
    if (auto utf8 = utf8ToWide(pending_)) {
      wide = std::move(*utf8);
    } else if (auto gbk = gbkToWide(pending_)) {
      wide = std::move(*gbk);
    } else {
      wide = *utf8ToWide(sanitizeUtf8(pending_));
    }
    pending_.clear();
    const wchar_t* data = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(console_, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
  }

  HANDLE console_;
  std::string pending_;
};

void useConsoleIfAny(DWORD handleId, std::ostream& stream) {
  HANDLE handle = GetStdHandle(handleId);
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
  stream.flush();
  // Never freed: the standard streams are flushed at exit, after static objects are gone.
  stream.rdbuf(new ConsoleBuffer(handle));
}

}  // namespace

void prepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  useConsoleIfAny(STD_OUTPUT_HANDLE, std::cout);
  useConsoleIfAny(STD_ERROR_HANDLE, std::cerr);
}

std::optional<std::string> closeStandardOutput(int writeError) {
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  const int closed = _close(1);
  const int closeError = closed == 0 || errno == EBADF ? 0 : errno;
  if (writeError != 0) return streamErrorText(writeError);
  if (!flushed) return streamErrorText(flushError);
  if (closeError != 0) return streamErrorText(closeError);
  return std::nullopt;
}

void tuneAllocatorForRuns() {
  // The Windows heap keeps freed memory for reuse by itself.
}

}  // namespace qx
