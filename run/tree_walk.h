// The walk of a run's tree: which entries it meets, in which order, and the
// open folders it meets them through.
//
// The walk goes depth first, the entries of each folder sorted by the bytes of
// their names, a subfolder's whole tree handled at the point its entry is met.
// It keeps its place in a stack on the heap, so any depth of folders is walked
// on a small call stack. Each folder is opened through its parent's open
// handle, never through a link; no more than a bounded number of handles are
// held at once, and one let go is opened again the same way, and must still be
// the folder that was listed. Hidden and system folders and links to folders
// are not entered; a folder inside the tree that another run holds is not
// entered either, and a real run takes the lock of each folder it enters
// (FolderHandle::lock): a handle let go (only in a tree deeper than the
// handles held) lets its lock go too. Scripts (names ending in ".txt") and the leftover temporary
// files of an interrupted write are told to the listener in Envir folders
// only (a folder whose path contains "Envir", any letter case, read as the
// server reads it, in GBK).
#ifndef QX_RUN_TREE_WALK_H_
#define QX_RUN_TREE_WALK_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "run/failure_reason.h"
#include "run/log_line.h"
#include "run/run.h"

namespace qx {

// Told what the walk meets, in the walk's order, on the walk's thread.
class TreeWalkListener {
 public:
  virtual ~TreeWalkListener() = default;
  // The folder at dir (native, ending in the separator) is about to be listed.
  virtual void onFolder(const std::string& dir) = 0;
  // A script of an Envir folder, its native path and its name in the folder
  // (TreeWalk::currentFolder opens it).
  virtual void onScript(const std::string& path, const std::string& name) = 0;
  // The temporary file of a write that was cut short, in an Envir folder.
  virtual void onLeftover(const std::string& path, const std::string& name) = 0;
  // An entry the walk has to leave as it is, and why.
  virtual void onFailure(const std::string& path, FailureReason reason, SystemError error) = 0;
  // A line of the walk's own: a folder another run holds, a name the
  // system's code page cannot hold.
  virtual void onLine(LogKind kind, std::string text) = 0;
};

class TreeWalk {
 public:
  // Walks the tree at root (native, absolute) as options ask: its claimTree
  // (folders other runs hold are looked for), stop and beforeOpen.
  TreeWalk(std::string root, const RunOptions& options, TreeWalkListener& listener);

  // Walks the whole tree, or up to a stop request.
  void walk();

  // The open handle of the folder of the entry told last; nullptr when it
  // cannot be had again (it went away, or another took its place).
  FolderHandle* currentFolder();
  // Which folder the walk listed the entry told last in.
  FileId currentFolderId() const { return stack_.back().id; }

  // An Envir folder was met.
  bool envirFound() const { return envirFound_; }
  // A folder another run holds was met and left alone.
  bool folderInUse() const { return folderInUse_; }
  // The walk stopped on request before its end.
  bool stopped() const { return stopped_; }

 private:
  // An entry as the directory's listing told it.
  struct Entry {
    std::string name;
    int attributes = -1;  // as DirectorySearch::entryAttributes
    bool link = false;
  };
  // A directory being walked: its sorted entries and the next one to visit.
  struct Directory {
    std::string path;  // ends in the separator
    std::string name;  // its entry in its parent; empty for the chosen directory
    std::vector<Entry> entries;
    size_t next = 0;
    bool inEnvir = false;
    std::optional<FolderHandle> handle;  // none when let go (or it could not be opened)
    FileId id;                           // the folder the handle was opened on
  };

  void visit(const Entry& entry, const std::string& path, bool inEnvir);
  void enterDirectory(const std::string& path, const std::string& name);
  Directory openDirectory(std::string dir, std::optional<FolderHandle> handle, SystemError error);
  FolderHandle* folderAt(size_t level);
  void letGoAbove(size_t level);
  bool inUseByAnother(const std::string& dir, const FolderHandle* handle,
                      const std::vector<Entry>& entries) const;

  const std::string root_;
  const RunOptions& options_;
  TreeWalkListener& listener_;
  // The directories being walked, the chosen one first.
  std::vector<Directory> stack_;
  bool envirFound_ = false;
  bool folderInUse_ = false;
  bool stopped_ = false;
};

}  // namespace qx

#endif  // QX_RUN_TREE_WALK_H_
