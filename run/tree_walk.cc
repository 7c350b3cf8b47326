#include "run/tree_walk.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/encoding.h"
#include "platform/files_at.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "run/tree_lock.h"
#include "text/text.h"

namespace qx {
namespace {

// Every entry, whatever its bits: every ordinary file is a candidate, also one
// whose archive bit a backup program cleared.
constexpr int kListMask = kAttrMask | kAttrNormal;

// The folders of the walk's stack held open below the chosen one: those
// further up are let go and opened again when the walk comes back to them, so
// that a tree of any depth takes no more than these descriptors.
constexpr size_t kHeldFolders = 64;

// A script's name ends in ".txt", letter case as it is.
bool endsWithTxt(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".txt";
}

}  // namespace

TreeWalk::TreeWalk(std::string root, const RunOptions& options, TreeWalkListener& listener)
    : root_(std::move(root)), options_(options), listener_(listener) {}

void TreeWalk::walk() {
  std::optional<FolderHandle> top = FolderHandle::open(root_);
  const SystemError error = top ? SystemError() : lastSystemError();
  stack_.push_back(openDirectory(root_, std::move(top), error));
  while (!stack_.empty()) {
    Directory& current = stack_.back();
    if (current.next == current.entries.size()) {
      stack_.pop_back();
      continue;
    }
    if (options_.stop && options_.stop->load(std::memory_order_relaxed)) {
      stopped_ = true;
      break;
    }
    // Visiting may push a directory, which invalidates `current` (not its
    // entries, whose storage moves along): nothing of it is used after this.
    const Entry& entry = current.entries[current.next++];
    visit(entry, current.path + entry.name, current.inEnvir);
  }
}

// The listing's attributes and link bit: a look at every entry again would
// cost a call for each, most of them files that are only read.
void TreeWalk::visit(const Entry& entry, const std::string& path, bool inEnvir) {
  const std::string& name = entry.name;
  if (inEnvir) envirFound_ = true;
  const int attrs = entry.attributes;
  const bool isDir = attrs != -1 && (attrs & kAttrDirectory);
  if (entry.link && !isDir && inEnvir && endsWithTxt(name)) {
    // Written through, it would change a file that may lie outside the
    // tree; its target is converted where the walk meets it.
    listener_.onFailure(path, FailureReason::kIsLink, {});
    return;
  }
  if (attrs == -1) {
    // Listed but gone, or out of reach (a path too long for the system):
    // whatever it held is not looked at, and the user must know.
    listener_.onFailure(path, FailureReason::kUnreachable, {});
    return;
  }
  if (isDir) {
    // Entering leaves `entry` in place; nothing of it is used after this.
    if (!(attrs & (kAttrHidden | kAttrSystem)) && !entry.link) enterDirectory(path, name);
    return;
  }
  if (!inEnvir) return;
  if (isTemporaryFileName(name)) {
    listener_.onLeftover(path, name);
  } else if (endsWithTxt(name) && listsOtherKind(attrs)) {
    listener_.onFailure(path, FailureReason::kNotRegular, {});
  } else if (endsWithTxt(name)) {
    listener_.onScript(path, name);
  }
}

FolderHandle* TreeWalk::currentFolder() {
  return folderAt(stack_.size() - 1);
}

// Opens the subfolder `name` of the top of the stack through its handle and
// pushes it. A folder that turned into a link since the listing is not
// entered, and said so.
void TreeWalk::enterDirectory(const std::string& path, const std::string& name) {
  if (options_.beforeOpen) options_.beforeOpen(path);
  const size_t parent = stack_.size() - 1;
  FolderHandle* folder = folderAt(parent);
  if (folder == nullptr) {
    listener_.onFailure(path, FailureReason::kUnreachable, {});
    return;
  }
  std::optional<FolderHandle> child = folder->openChild(name, path);
  const SystemError error = child ? SystemError() : lastSystemError();
  Directory directory = openDirectory(path, std::move(child), error);
  directory.name = name;
  stack_.push_back(std::move(directory));
  letGoAbove(stack_.size() - 1);
}

// The open handle of the folder at stack_[level]. One let go is opened again
// from the nearest folder above still held, each step through its parent's
// handle, and must still be the folder that was listed. Nullptr when it
// cannot be: it went away, or another took its place.
FolderHandle* TreeWalk::folderAt(size_t level) {
  if (stack_[level].handle) return &*stack_[level].handle;
  size_t held = level;
  while (held > 0 && !stack_[held].handle) --held;
  if (!stack_[held].handle) return nullptr;
  for (size_t i = held + 1; i <= level; ++i) {
    Directory& directory = stack_[i];
    directory.handle = stack_[i - 1].handle->openChild(directory.name, directory.path);
    if (!directory.handle || directory.handle->id() != directory.id) {
      directory.handle.reset();
      return nullptr;
    }
    letGoAbove(i);
  }
  return &*stack_[level].handle;
}

// Lets go of the handle kHeldFolders levels above `level`; the chosen
// directory's is kept for the whole walk.
void TreeWalk::letGoAbove(size_t level) {
  if (level > kHeldFolders) stack_[level - kHeldFolders].handle.reset();
}

TreeWalk::Directory TreeWalk::openDirectory(std::string dir, std::optional<FolderHandle> handle,
                                            SystemError error) {
  if (!endsWithSeparator(dir)) dir += kPathSeparator;
  listener_.onFolder(dir);

  Directory directory;
  // The whole listing is read first, so that it can be visited in a stable
  // order and no listing stays open while its subdirectories are walked.
  DirectorySearch search;
  if (handle) {
    directory.id = handle->id();
    for (std::string name = search.findFile(*handle, dir, kListMask); !name.empty();
         name = search.findFile("", kListMask)) {
      if (name != "." && name != "..") {
        directory.entries.push_back(
            {std::move(name), search.entryAttributes(), search.entryIsLink()});
      }
    }
    if (search.openFailed()) error = search.openError();
  }
  if (!handle || search.openFailed()) {
    listener_.onFailure(dir, FailureReason::kCannotOpenFolder, error);
  }
  directory.handle = std::move(handle);
  if (inUseByAnother(dir, directory.handle ? &*directory.handle : nullptr, directory.entries)) {
    listener_.onLine(LogKind::kFailure, inUseLine(dir.substr(0, dir.size() - 1)));
    folderInUse_ = true;
    directory.entries.clear();
    directory.path = std::move(dir);
    return directory;
  }
  std::sort(directory.entries.begin(), directory.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // The "Envir" test reads the path as the server sees it, in GBK, so that
  // multi-byte characters are stepped over as the server would.
  const Text dirText = nativeToGbk(dir).value_or(dir);
  directory.inEnvir = findText(dirText, "Envir", Case::kFold) != -1;

  // Entries without a native path cannot be opened; say so for those that
  // would have been entered or converted.
  for (const DirectorySearch::Skipped& entry : search.skipped()) {
    if (directory.inEnvir) envirFound_ = true;
    const bool isDir = entry.attributes & kAttrDirectory;
    std::optional<FailureReason> reason;
    if (isDir && !(entry.attributes & (kAttrHidden | kAttrSystem))) {
      reason = FailureReason::kFolderNameNotGbk;
    } else if (!isDir && directory.inEnvir && endsWithTxt(entry.name)) {
      reason = FailureReason::kScriptNameNotGbk;
    }
    // The name is UTF-8 already: it has no native form to show.
    if (reason) {
      listener_.onLine(LogKind::kFailure,
                       (displayPath(dir) + entry.name).append(failureText(*reason)));
    }
  }
  directory.path = std::move(dir);
  return directory;
}

// True when dir, a folder below the root, is locked by another run, by its
// own lock or its lock file's: that run converts the tree below it. A real
// run takes the folder's own lock on the way, and keeps it while it walks
// the folder and while the writer holds scripts of it (through its handle),
// so that a run started meanwhile on the folder by any path stops; a dry run
// only looks. The chosen folder's lock is the claim's (tree_lock.h).
bool TreeWalk::inUseByAnother(const std::string& dir, const FolderHandle* handle,
                              const std::vector<Entry>& entries) const {
  if (!options_.claimTree || dir.size() <= root_.size() + 1) return false;
  if (handle != nullptr &&
      (options_.dryRun ? handle->lockedByAnother() : handle->lock() == TreeLockOutcome::kInUse)) {
    return true;
  }
  const bool hasLockFile =
      std::ranges::any_of(entries, [](const Entry& entry) { return entry.name == kTreeLockName; });
  return hasLockFile && treeLockHeld(dir);
}

}  // namespace qx
