// Writing a file of a folder held open (FolderHandle), never through a path
// that a folder swapped for a link could lead elsewhere: on POSIX every call
// is relative to the folder's descriptor; on Windows the folder is first
// proved to be still the one its path names.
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
