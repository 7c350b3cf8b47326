#include "run/tree_lock.h"

#include "platform/folders.h"
#include "platform/paths.h"

namespace qx {

bool folderAboveInUse(const std::string& folder, const std::string& below) {
  for (std::string dir = folder; !dir.empty() && dir != below; dir = parentFolder(dir)) {
    if (treeLockHeld(dir)) return true;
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
    claim.inUse = treeLockHeld(dir);
    return claim;
  }
  if (lockTree(dir, claim.lock) == TreeLockOutcome::kInUse || folderAboveInUse(above)) {
    claim.lock = TreeLock();
    claim.inUse = true;
  }
  return claim;
}

std::string inUseLine(const std::string& dir) {
  return displayPath(dir) + " 正在被另一个转换使用";
}

}  // namespace qx
