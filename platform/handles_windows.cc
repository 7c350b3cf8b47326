// System paths and handles on Windows, shared by the files, folders and paths
// of the Windows side.
#include "platform/handles_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <limits>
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

namespace {

uint64_t joined(DWORD high, DWORD low) {
  return (uint64_t{high} << 32) | low;
}

// File times count 100 ns; a replaced file is a new file with a new creation time.
int64_t nanoseconds(uint64_t fileTime) {
  return static_cast<int64_t>(fileTime * 100);
}

// The file's number on its volume, the one GetFileInformationByHandle gives,
// asked without asking the volume for its serial number too.
std::optional<uint64_t> indexOfHandle(HANDLE h) {
  IO_STATUS_BLOCK io{};
  FILE_INTERNAL_INFORMATION info{};
  const NTSTATUS status =
      NtQueryInformationFile(h, &io, &info, sizeof info, FileInternalInformation);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.IndexNumber.QuadPart);
}

}  // namespace

// The status of the file open at h, the volume's serial number asked for.
std::optional<FileStatus> statusOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  FileStatus status;
  status.regular =
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(h) == FILE_TYPE_DISK;
  FileStamp& stamp = status.stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = joined(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modifiedNs =
      nanoseconds(joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  stamp.changedNs =
      nanoseconds(joined(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime));
  return status;
}

// The same status for a file known to lie on the volume `device`, from what
// the handle alone answers.
std::optional<FileStatus> statusOfHandleOn(HANDLE h, uint64_t device) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  const std::optional<uint64_t> index = indexOfHandle(h);
  if (!index || !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  FileStatus status;
  status.regular = !standard.Directory && !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                   GetFileType(h) == FILE_TYPE_DISK;
  FileStamp& stamp = status.stamp;
  stamp.device = device;
  stamp.file = *index;
  stamp.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  stamp.modifiedNs = nanoseconds(static_cast<uint64_t>(basic.LastWriteTime.QuadPart));
  stamp.changedNs = nanoseconds(static_cast<uint64_t>(basic.CreationTime.QuadPart));
  return status;
}

// Which file is open at h, as statusOfHandle's stamp names it.
std::optional<FileId> idOfHandle(HANDLE h) {
  const auto status = statusOfHandle(h);
  if (!status) return std::nullopt;
  return FileId{status->stamp.device, status->stamp.file};
}

// Which file is open at h, on the volume `device`.
std::optional<FileId> idOfHandleOn(HANDLE h, uint64_t device) {
  const std::optional<uint64_t> index = indexOfHandle(h);
  if (!index) return std::nullopt;
  return FileId{device, *index};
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

namespace {

// The error of a handle that opened but is not the kind asked for: a link
// (reparse point), or no folder where a folder was asked for; 0 when it is.
DWORD kindError(HANDLE h, bool folder) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    return GetLastError();
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kStoppedOnLink;
  if (folder && !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  return 0;
}

}  // namespace

HANDLE openInFolder(HANDLE folder, const std::string& name, DWORD access, DWORD share,
                    bool asFolder) {
  const auto wideName = gbkToWide(name);
  if (!wideName || wideName->empty() ||
      wideName->size() * sizeof(wchar_t) > std::numeric_limits<USHORT>::max()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING unicodeName;
  unicodeName.Buffer = const_cast<wchar_t*>(wideName->c_str());
  unicodeName.Length = static_cast<USHORT>(wideName->size() * sizeof(wchar_t));
  unicodeName.MaximumLength = unicodeName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  // What CreateFileW asks for besides: synchronous reads, and for a folder
  // the backup intent that lets a folder be opened at all.
  constexpr ULONG kOpenBackupIntent = 0x00004000;  // FILE_OPEN_FOR_BACKUP_INTENT
  constexpr ULONG kDirectoryFile = 0x00000001;     // FILE_DIRECTORY_FILE
  const ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                        (asFolder ? kDirectoryFile | kOpenBackupIntent : FILE_NON_DIRECTORY_FILE);
  const NTSTATUS status =
      NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                   FILE_ATTRIBUTE_NORMAL, share, FILE_OPEN, options, nullptr, 0);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  const DWORD error = kindError(h, asFolder);
  if (error == 0) return h;
  CloseHandle(h);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// True when both handles are open on the same file.
bool sameFile(HANDLE a, HANDLE b) {
  const std::optional<FileId> x = idOfHandle(a);
  return x && x == idOfHandle(b);
}

}  // namespace qx
