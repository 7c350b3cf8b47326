// Folders on native paths (see files.h): handles that open what is below them
// never through a link, listings, and the lock a run keeps on the folder it
// converts.
#ifndef QX_PLATFORM_FOLDERS_H_
#define QX_PLATFORM_FOLDERS_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/system_error.h"

namespace qx {

// The name of the lock file a run keeps at the top of the folder it converts
// while it runs. The holder removes it, still locked, as it lets go; one that
// stays (the run was killed) holds no lock and is used again by the next run.
inline constexpr std::string_view kTreeLockName = ".qxconvert.lock";

enum class TreeLockOutcome {
  kLocked,  // lock holds the lock now
  kInUse,   // another holds it (in this process too): nothing was changed
  kNoLock,  // no lock file can be made or opened there (a folder that takes no
            // new files, a lock file that is a link): lock holds nothing
};

// An advisory lock on a folder's lock file (flock, LockFileEx), held until it
// is dropped (the lock file is removed then) or the process ends, however it
// ends.
class TreeLock {
 public:
  TreeLock();
  ~TreeLock();
  TreeLock(TreeLock&& other) noexcept;
  TreeLock& operator=(TreeLock&& other) noexcept;
  bool held() const { return impl_ != nullptr; }

  struct Impl;  // the system's own

 private:
  friend TreeLockOutcome lockTree(const std::string& dir, TreeLock& lock);
  std::unique_ptr<Impl> impl_;
};

// Takes dir's lock exclusively, at once or not at all, creating the lock file
// (never through a link) when it is missing.
TreeLockOutcome lockTree(const std::string& dir, TreeLock& lock);

// True when dir holds a lock file whose lock someone holds now, this process
// included. Creates nothing; a lock file that cannot be opened is not held.
bool treeLockHeld(const std::string& dir);

// True when someone (this process included) holds the lock of the folder at
// dir itself (FolderHandle::lock), whatever path he reached it by. False when
// the folder cannot be opened, or where folders take no lock.
bool folderLockHeld(const std::string& dir);

// The error an open through a FolderHandle gives for an entry that is a
// symbolic link (elsewhere, a reparse point): such an entry is never opened.
SystemError linkError();

// A file opened to be read, and what the open handle tells of it.
class ReadableFile {
 public:
  ReadableFile();
  ~ReadableFile();
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;

  // The status of the opened file itself, taken when it was opened.
  const FileStatus& status() const { return status_; }
  // The whole content, as readFile(path, status) reads it, read into
  // `buffer`: a view of its first bytes, or nullopt at once when the file is
  // no regular file. The buffer's bytes past the view are left over from
  // earlier reads: one buffer kept from file to file is grown (and so
  // cleared) only for a file larger than any before it.
  std::optional<std::string_view> readInto(std::string& buffer);
  // The same in a string of its own.
  std::optional<std::string> read();

  struct Impl;  // the system's own

 private:
  friend class FolderHandle;
  std::unique_ptr<Impl> impl_;
  FileStatus status_;
};

// An open folder. Its subfolders and files are opened through it, never
// through a link: a folder swapped for a link after its parent was listed
// cannot lead what is opened below it out of the tree. On POSIX it holds a
// descriptor; on Windows a handle that keeps the folder from being renamed or
// removed while it is held.
class FolderHandle {
 public:
  FolderHandle();
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;

  // Opens the folder at path (links in the path itself are followed: the
  // chosen folder may be one). Nullopt, with lastSystemError, when it cannot.
  static std::optional<FolderHandle> open(const std::string& path);
  // Opens the folder `name` in this one; path is its whole native path. Never
  // through a link: nullopt with linkError when the entry is one, else with the
  // system's error when it cannot be opened or is no folder.
  std::optional<FolderHandle> openChild(const std::string& name, const std::string& path) const;
  // Opens the file `name` (whole native path `path`) in this folder to read,
  // as openChild opens a folder: never through a link (linkError).
  std::optional<ReadableFile> openFile(const std::string& name, const std::string& path) const;
  // Removes the file `name` (whole native path `path`) of this folder, a link
  // itself and not its target, read-only or not. False when it could not.
  bool removeFile(const std::string& name, const std::string& path) const;
  // A second handle of the same folder, to be held apart from this one (as a
  // writer holds a folder the walk has left): it shares this one's lock
  // (lockFolder). Nullopt, with lastSystemError, when the system gives none.
  std::optional<FolderHandle> duplicate() const;
  // Takes the lock of the folder itself, exclusively, at once or not at all:
  // a lock on the folder, not on a path, which a second run meets whatever
  // path, link or mount led it there, and which needs no right to write in
  // the folder. Held while this handle or a duplicate of it lives; kInUse
  // when another holds it (another handle of this process too). On POSIX
  // flock on the descriptor; Windows takes no lock on a folder without
  // keeping others from listing it, and gives kNoLock.
  TreeLockOutcome lock() const;
  // True when someone else holds this folder's lock (lock): another process,
  // or another handle of this process. Takes nothing.
  bool lockedByAnother() const;
  // Which folder this is.
  FileId id() const;
  // The descriptor held, for the calls relative to it (files_at.h); -1 on
  // Windows, whose handle is no descriptor, or when none is held.
  int descriptor() const;

  struct Impl;  // the system's own

 private:
  friend class DirectorySearch;
  std::unique_ptr<Impl> impl_;
};

// A directory search holding its handle between calls. findFile with a
// non-empty pattern, "<dir><sep>*.*" (the only name part there is: every entry
// is listed), starts a new search, closing the one held; with the empty
// pattern it continues. It returns the name of the next
// entry whose full attributes share a bit with the mask (reduced to kAttrMask
// and kAttrNormal), or the empty text when there is none (and then the search
// is closed). "." and ".." are returned like other directories. Entries come
// in the file system's order. An entry whose attributes cannot be read through
// its path (a path too long for the system, an entry removed since) is still
// returned, as a directory or a file as the listing tells, so that the caller
// meets it and can say so.
class DirectorySearch {
 public:
  // An entry that passed the mask but has no native path: on Windows, a name
  // with characters outside GBK. findFile does not return it.
  struct Skipped {
    std::string name;    // UTF-8, for messages
    int attributes = 0;  // reduced to kAttrMask
  };

  DirectorySearch() = default;
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  std::string findFile(const std::string& pattern, int mask);
  // Starts a search of the open folder, whose native path is dir (ending in
  // the separator), as findFile(dir + "*.*", mask) would, and returns its
  // first entry. The entries listed are those of the folder held, whatever
  // dir names by now.
  std::string findFile(const FolderHandle& folder, const std::string& dir, int mask);
  void closeFind();
  // The attributes of the entry findFile returned last, links followed, as
  // fileAttributes gives them but without the read-only bit (POSIX listings do
  // not carry it; ask fileAttributes). -1 when the entry cannot be reached by
  // its path: too long for the system, in a folder that may be listed but not
  // searched, a link to nothing, gone before the listing looked at it. Taken
  // from the listing where it tells enough, so an entry changed or removed
  // since the listing read it is not seen here.
  int entryAttributes() const { return entryAttributes_; }
  // True when that entry is itself a symbolic link (elsewhere, a reparse point).
  bool entryIsLink() const { return entryIsLink_; }
  // True when the last search with a pattern could not open its directory.
  bool openFailed() const { return openFailed_; }
  // Why it could not, as the system told it.
  SystemError openError() const { return openError_; }
  // The entries skipped since the last search with a pattern, in their order.
  const std::vector<Skipped>& skipped() const { return skipped_; }

 private:
  void startListing();
  std::string nextEntry(int mask);

  void* handle_ = nullptr;
  std::string directory_;
  bool openFailed_ = false;
  SystemError openError_;
  bool searchable_ = false;  // paths through the directory resolve
  int entryAttributes_ = -1;
  bool entryIsLink_ = false;
  std::vector<Skipped> skipped_;
};

}  // namespace qx

#endif  // QX_PLATFORM_FOLDERS_H_
