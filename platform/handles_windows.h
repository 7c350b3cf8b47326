// System paths and handles on Windows: the absolute UTF-16 form of a native
// path, and what an open handle tells. Shared by the files, folders and paths
// of the Windows side; no other code includes it.
#ifndef QX_PLATFORM_HANDLES_WINDOWS_H_
#define QX_PLATFORM_HANDLES_WINDOWS_H_

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qx {

// The error an open that met a link gives (ERROR_STOPPED_ON_SYMLINK, which
// the headers may lack).
inline constexpr DWORD kStoppedOnLink = 681;

// Every kind of sharing: a handle held so never stands in anyone's way.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The absolute, normalised form of a UTF-16 path ("/" becomes "\", "." and ".."
// are resolved against the current directory of the drive).
std::optional<std::wstring> fullPath(const std::wstring& path);

// A native path as the system's functions take it: absolute, UTF-16, with the
// extended-length prefix. Nullopt for the empty path or one that is no GBK.
std::optional<std::wstring> systemPath(const std::string& path);

// The attributes of what a system path names, or INVALID_FILE_ATTRIBUTES.
DWORD attributesOf(const std::wstring& systemPath);

// The whole content of the file open at h; nullopt, with the system's error,
// when it is no file on a disk or a read fails.
std::optional<std::string> readHandle(HANDLE h);

// The status of the file open at h. Asks the volume for its serial number,
// which some systems (Wine) answer slowly: where the volume is known, use
// statusOfHandleOn.
std::optional<FileStatus> statusOfHandle(HANDLE h);

// The same status for a file known to lie on the volume `device` (the serial
// number statusOfHandle gives): a file or folder opened, never through a
// reparse point, in a folder on that volume.
std::optional<FileStatus> statusOfHandleOn(HANDLE h, uint64_t device);

// The status of what path names; with FILE_FLAG_OPEN_REPARSE_POINT in flags,
// of a link itself.
std::optional<FileStatus> statusAt(const std::string& path, DWORD flags);

// Opens the entry at the system path, not through a reparse point, with the
// access and sharing given; INVALID_HANDLE_VALUE with kStoppedOnLink when it
// is one, with ERROR_DIRECTORY when `folder` asks for a folder and it is none.
HANDLE openEntry(const std::wstring& system, DWORD access, DWORD share, bool folder);

// Opens the entry `name` of the folder open at `folder` (a name, no path),
// relative to that handle, so that the entry is the held folder's whatever
// its path names by now; not through a reparse point (kStoppedOnLink), and
// ERROR_DIRECTORY when `asFolder` asks for a folder and it is none, as
// openEntry. One request instead of the open of the folder's path again that
// proving the path would take. INVALID_HANDLE_VALUE with the system's error.
HANDLE openInFolder(HANDLE folder, const std::string& name, DWORD access, DWORD share,
                    bool asFolder);

// Which file is open at h: the device and file of statusOfHandle's stamp.
std::optional<FileId> idOfHandle(HANDLE h);

// The same for a file known to lie on the volume `device`, as statusOfHandleOn.
std::optional<FileId> idOfHandleOn(HANDLE h, uint64_t device);

// True when both handles are open on the same file.
bool sameFile(HANDLE a, HANDLE b);

}  // namespace qx

#endif  // QX_PLATFORM_HANDLES_WINDOWS_H_
