// Writing a file of a folder held open (FolderHandle), never through a path
// that a folder swapped for a link could lead elsewhere: on POSIX every call
// is relative to the folder's descriptor; on Windows the folder is first
// proved to be still the one its path names.
//
// What is written in place of a file, or as its copy, keeps what the user
// gave the file: its permission bits (a copy less set-user-ID and
// set-group-ID), its owner and group where the process may give them, and,
// on POSIX, its extended attributes, its access control list among them, as
// far as the process may set them (those of the system's own namespaces it
// may not are left out, never a reason to fail).
#ifndef QX_PLATFORM_FILES_AT_H_
#define QX_PLATFORM_FILES_AT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/folders.h"

namespace qx {

// Replaces the file `name` of folder (whole native path `path`) with bytes:
// they are written beside it in the same folder, flushed, and renamed over it
// in one step. The entry itself is replaced, never a link's target; the new
// file keeps the old one's permission bits (less set-user-ID and
// set-group-ID) and, where the process may give them, its owner and group.
// Its modification time is modifiedNs when given. False, with the file
// untouched and nothing left beside it, when any step fails, the entry is no
// regular file or it is read-only (as for writeFile; lastSystemError tells why).
bool replaceFileAt(const FolderHandle& folder, const std::string& name, const std::string& path,
                   std::string_view bytes, std::optional<int64_t> modifiedNs);

// Writes bytes to the new file `name` of folder (whole native path `path`),
// flushed before it returns, with the permission bits, owner and
// modification time of the regular file `model` of the same folder. kTaken
// when the name holds anything already (nothing is written then).
NewCopy writeNewFileAt(const FolderHandle& folder, const std::string& name, const std::string& path,
                       std::string_view bytes, const std::string& model,
                       const std::string& modelPath);

// Writes bytes beside the regular file `name` of folder (whole native path
// `path`), to be put in its place later (StagedFile::place, which renames it
// through the folder too), as replaceFileAt writes them but not flushed: the
// caller flushes the file system once for many. The staged file uses the
// folder's handle, which must outlive it. Nullopt, with nothing left beside
// it, as for replaceFileAt.
std::optional<StagedFile> stageFileAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& path, std::string_view bytes);

// Copies the regular file `source` of folder (whole native path sourcePath),
// a link never followed, to the new entry `target` of the same folder: the
// copy is written beside it and takes the name only if nothing holds it by
// then (kTaken otherwise, with nothing left behind). The copy is a backup: it
// keeps its source's modification time besides what every copy keeps.
// Flush as for copyToNewFile (files.h); flushCopyAt makes sure of it later.
NewCopy copyToNewFileAt(const FolderHandle& folder, const std::string& source,
                        const std::string& sourcePath, const std::string& target,
                        const std::string& targetPath, Flush flush);

// Makes sure that the file `name` of folder, a copy made with Flush::kLater,
// is on the disk. False when it could not.
bool flushCopyAt(const FolderHandle& folder, const std::string& name, const std::string& path);

// flushFileSystem (files.h) for the file system that holds folder: true only
// when the system says everything written there reached the disk. A tree may
// span several file systems (one mounted inside another): each is flushed on
// its own.
bool flushFileSystemAt(const FolderHandle& folder);

// The stamp of the entry `name` of folder itself (not a link's target);
// nullopt when there is none.
std::optional<FileStamp> entryStampAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& path);

// True when folder holds an entry `name` of any kind (a dangling link too).
bool existsAt(const FolderHandle& folder, const std::string& name, const std::string& path);

// The modification time of the entry `name` of folder itself (not a link's
// target); nullopt when there is none.
std::optional<int64_t> modifiedTimeAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& path);

// True when a listing's attributes (DirectorySearch::entryAttributes) tell of
// an entry that is neither a folder nor a regular file: a FIFO, a device, a
// socket, which must never be opened (an open may block or act). Windows
// listings hold none such; their system bit marks ordinary files.
bool listsOtherKind(int attributes);

}  // namespace qx

#endif  // QX_PLATFORM_FILES_AT_H_
