// Keeping two runs (or a run and a restore) off the same files.
//
// A run holds the lock of the folder it converts for its whole length: the
// lock of the folder itself (FolderHandle::lock), which holds whatever path
// reaches the folder (a link, a mount, a subfolder started first) and needs
// no right to write there, and its lock file at the top (kTreeLockName),
// which a run of an older version looks for. Its walk takes the lock of each
// folder it enters as well (tree_walk.h). Every tree that holds a file holds it
// below some folder on the file's path, so that one of two runs whose trees
// overlap always finds the other's lock: a run that starts looks at the lock
// files of the folders above its own and takes its own, and a walk that
// enters a folder holding a lock file looks whether someone holds it. Nothing
// is created outside the folder claimed.
#ifndef QX_RUN_TREE_LOCK_H_
#define QX_RUN_TREE_LOCK_H_

#include <optional>
#include <string>

#include "platform/folders.h"

namespace qx {

struct TreeClaim {
  // Another run holds dir or a folder above it: nothing may be done.
  bool inUse = false;
  // Held while the claim lives. Without either (a dry run, or a folder
  // where neither lock can be had) the work may go on, but must not remove
  // files another run may have made.
  TreeLock lock;
  std::optional<FolderHandle> folder;  // holding the folder's own lock
  bool held() const { return lock.held() || folder.has_value(); }
};

// Claims dir, an absolute path, for a run or a restore: the locks of the
// folders above it are looked at, then dir's locks are taken (with `create`,
// the folder's own and its lock file, made when missing; without, only
// looked at), then those above are looked at again, so that of two runs that
// start together on nested folders at least one stops.
TreeClaim claimTree(const std::string& dir, bool create);

// True when a folder on the way from folder up to the root is locked (its
// own lock or its lock file's) by someone; `below` stops the look before
// that folder (empty: none).
bool folderAboveInUse(const std::string& folder, const std::string& below = {});

// The line that says dir is in use: "<dir> 正在被另一个转换使用".
std::string inUseLine(const std::string& dir);

}  // namespace qx

#endif  // QX_RUN_TREE_LOCK_H_
