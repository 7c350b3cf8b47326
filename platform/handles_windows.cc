// System paths and handles on Windows, shared by the files, folders and paths
// of the Windows side.
#include "platform/handles_windows.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding_windows.h"
#include "platform/files.h"

namespace qx {

namespace {

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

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

// The whole content of the file open at h; nullopt, with the system's error,
// when it is no file on a disk or a read fails.
std::optional<std::string> readHandle(HANDLE h) {
  std::string content;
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

// True when both handles are open on the same file.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace qx
