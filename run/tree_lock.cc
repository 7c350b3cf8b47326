/*
 * Claims a folder for a run: the locks above it are checked, its own lock and lock file are taken,
 * then those above are checked again, so that of two runs starting together on nested folders one
 * stops.
 */
#include "run/tree_lock.h"

#include "platform/folders.h"
#include "platform/paths.h"

namespace qx {

bool folderAboveInUse(const std::string& folder, const std::string& below) {
  for (std::string dir = folder; !dir.empty() && dir != below; dir = parentFolder(dir)) {
    if (folderLockHeld(dir) || treeLockHeld(dir)) return true;
  }
  return false;
}

TreeClaim claimTree(const std::string& dir, bool create) {
  TreeClaim claim;
  const std::string above = parentFolder(dir);
  if (folderAboveInUse(above)) {
    claim.inUse = true;
    return claim;
  }
  if (!create) {
    claim.inUse = folderLockHeld(dir) || treeLockHeld(dir);
    return claim;
  }
  claim.folder = FolderHandle::open(dir);
  const TreeLockOutcome own = claim.folder ? claim.folder->lock() : TreeLockOutcome::kNoLock;
  // A handle whose lock was not taken is dropped, so held() reports only locks really had.
  if (own != TreeLockOutcome::kLocked) claim.folder.reset();
  // Looking above again catches a run that claimed an enclosing folder after the first look.
  if (own == TreeLockOutcome::kInUse || lockTree(dir, claim.lock) == TreeLockOutcome::kInUse ||
      folderAboveInUse(above)) {
    claim.lock = TreeLock();
    claim.folder.reset();
    claim.inUse = true;
  }
  return claim;
}

std::string inUseLine(const std::string& dir) {
  return displayPath(dir) + " 正在被另一个转换使用";
}

}  // namespace qx
