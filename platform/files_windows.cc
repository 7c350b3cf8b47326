// Windows side of the files of the platform layer, on the wide-character API.
//
// Native paths are GBK; each operation turns its path into an absolute UTF-16
// path with the extended-length prefix ("\\?\C:\..." or "\\?\UNC\server\..."),
// so that paths longer than 260 characters work, and turns names it reads back
// into GBK.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/piece_buffer.h"
#include "platform/system_error.h"

namespace qx {

namespace {

// Attributes SetFileAttributesW accepts that a replaced file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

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

// Writes the content produce makes over the existing file path, flushed.
bool writeAllFrom(const std::wstring& path, const std::function<bool(const PieceSink&)>& produce) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  PieceBuffer buffer([h](std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  });
  bool ok =
      produce([&buffer](std::string_view piece) { return buffer.add(piece); }) && buffer.flush();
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

std::optional<std::string> readFile(const std::string& path) {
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

std::optional<std::string> readFile(const std::string& path, const FileStatus& status) {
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
bool StagedFile::place(Placing /*placing*/) {
  SetLastError(0);
  if (!impl_) return false;
  const std::unique_ptr<Impl> impl = std::move(impl_);
  return commit(impl->temp, impl->target, impl->targetAttrs, FILE_ATTRIBUTE_NORMAL);
}

std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes) {
  return stageFileFrom(path, [bytes](const PieceSink& sink) { return sink(bytes); });
}

std::optional<StagedFile> stageFileFrom(const std::string& path,
                                        const std::function<bool(const PieceSink&)>& produce) {
  SetLastError(0);
  const auto destination = destinationOf(path);
  if (!destination) return std::nullopt;
  const auto temp = createTemporary(destination->path);
  if (!temp) return std::nullopt;
  if (!writeAllFrom(*temp, produce)) {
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

std::optional<FileStamp> fileStamp(const std::string& path) {
  const auto status = fileStatus(path);
  if (!status) return std::nullopt;
  return status->stamp;
}

// Every replacement was flushed as it was written: nothing is left to do, and
// nothing confirmed of files written otherwise.
bool flushFileSystem(const std::string& /*path*/) {
  return false;
}

// A copy or a placed file was flushed before it took its name (a volume's
// flush needs rights a user seldom has).
bool flushWritten(const std::string& /*target*/) {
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

}  // namespace qx
