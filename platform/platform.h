// The platform layer: everything that differs between operating systems.
//
// Paths here are native paths: on POSIX the bytes the operating system takes
// (UTF-8 by convention); on Windows GBK texts (code page 936), which the layer
// turns into UTF-16 for the system's wide-character functions and back, so
// that the rest of the program sees GBK paths as the server's own tools do.
// On Windows a path may be longer than the system's classic 260-character
// limit. Nothing here logs; each operation reports failure through its result
// and the caller decides what to tell the user.
#ifndef QX_PLATFORM_PLATFORM_H_
#define QX_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qx {

// File attribute bits, as the scripts' home system defines them.
enum FileAttribute : int {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrDirectory = 16,
  kAttrArchive = 32,
  // Not one of the five: Windows reports it for a file that has none of the
  // other bits (a file whose archive bit was cleared, by a backup program for
  // instance). Only useful in a search mask; POSIX never reports it.
  kAttrNormal = 128,
};
constexpr int kAttrMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

// Why a call of this layer failed, as the system told it: an errno value on
// POSIX, a GetLastError code on Windows. 0 when the system told nothing.
struct SystemError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const SystemError&) const = default;
};

// The reason the system gave for the failure of the call of this layer just
// made on the calling thread; read it before any other call. It is known for
// readFile, writeFile, stageFile, StagedFile::place, copyFile, flushCopy,
// fileStatus and removeFile: a failure one of them decides itself (a target
// that is read-only, or no regular file) gives the code the system would
// (no permission, is a directory). Else 0 when the system told nothing.
SystemError lastSystemError();

// The error the system gives for a write to a read-only file.
SystemError accessDeniedError();

// The reason in a few words of Chinese (UTF-8), for a message after the path
// it concerns: "权限不够", "磁盘已满", "文件不存在", ...; "系统错误 <n>" for
// any other code; empty for none.
std::string systemErrorText(SystemError error);

// The separator of native paths.
extern const char kPathSeparator;

// True when the path ends in a separator that is a character of its own. On
// Windows "\" is also the second byte of many GBK characters (such as 誠),
// which does not count.
bool endsWithSeparator(std::string_view nativePath);

// The whole content, or nullopt when the path is empty or cannot be read
// (missing, a directory, not a regular file, no permission).
std::optional<Bytes> readFile(const std::string& path);

// Replaces the content of path atomically: the bytes go to a temporary file in
// the same directory, which is renamed over the target, keeping its
// permission bits (on Windows its attributes, with the archive bit set as for
// any changed file). A symbolic link is written through (the link stays, its
// target gets the content). False, with the target untouched, when the path is
// empty, the existing file is read-only (no write permission for its owner,
// whoever runs the program; on Windows the read-only attribute), or any step
// fails. On POSIX the temporary file is not flushed before the rename: file
// systems that write a renamed-over file's data before the rename (ext4 by
// default) then give the old or the new content after a crash; on others a
// crash soon after may leave the file empty. A caller that must know the new
// content is on the disk first uses stageFile. On Windows it is flushed
// before it is put in place.
bool writeFile(const std::string& path, std::string_view bytes);

// A replacement of a file written beside it (as writeFile writes it), not yet
// in its place. Many can be written, the file system flushed once, and each
// put in place: every new content is then on the disk before any name points
// to it. One that is dropped without being placed is removed.
class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;

  // Makes sure the new content is on the disk (cheap when its file system was
  // flushed since it was written), then puts it in place of its file in one
  // step. False, with the file untouched and the replacement removed, when
  // either fails or it was placed already.
  bool place();

  struct Impl;  // the system's own

 private:
  explicit StagedFile(std::unique_ptr<Impl> impl);
  friend std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes);
  std::unique_ptr<Impl> impl_;
};

// Writes the replacement of path with bytes, to be placed later. Nullopt, with
// nothing left behind, when writeFile would fail before its last step.
std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes);

// True for the name of the temporary file that writeFile and copyFile write
// beside their target before renaming it over the target: ".qxconvert-", six
// letters or digits, ".tmp". One that is still there was left by a run that
// was cut short; it is never a script, and nothing refers to it.
inline bool isTemporaryFileName(std::string_view name) {
  constexpr std::string_view kHead = ".qxconvert-";
  constexpr std::string_view kTail = ".tmp";
  constexpr size_t kRandom = 6;
  if (name.size() != kHead.size() + kRandom + kTail.size()) return false;
  if (!name.starts_with(kHead) || !name.ends_with(kTail)) return false;
  for (const char c : name.substr(kHead.size(), kRandom)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

// When a copy's content reaches the disk: before copyFile returns, or when
// the caller makes sure of it.
enum class Flush { kNow, kLater };

// Copies source byte for byte over target, as writeFile writes; a new target
// takes the source's permission bits (attributes). The copy is flushed to the
// disk before it takes the target's name: copies are backups, and must survive
// whatever happens to the original next. False when the source cannot be read
// or the target cannot be written.
//
// With Flush::kLater the flush may be left to the caller, who makes many
// copies, then flushes their file system once (flushFileSystem) and each copy
// (flushCopy, cheap by then) before any original changes. Windows copies are
// flushed as they are made either way.
bool copyFile(const std::string& source, const std::string& target, Flush flush = Flush::kNow);

// What copyToNewFile came to.
enum class NewCopy { kMade, kTaken, kFailed };

// Copies source to target, which must be a new name: the copy is written
// beside it and takes the name only if nothing holds it by then (the name is
// claimed in one step, never replacing what another wrote there meanwhile),
// kTaken otherwise, with nothing left behind. The copy is a backup: it gets
// the source's owner and group (where the process may give them) and its
// permission bits without set-user-ID and set-group-ID; Flush as for copyFile.
NewCopy copyToNewFile(const std::string& source, const std::string& target, Flush flush);

// What copyOverWithoutLinks came to.
enum class CopyOver { kCopied, kLink, kFailed };

// Copies source over target as copyFile does, but follows no link: kLink,
// with nothing written, when either path is itself a symbolic link (on
// Windows, a reparse point). The new content takes target's name itself, so
// a link put there meanwhile is replaced, never written through. kFailed when
// source is no regular file or the copy fails.
CopyOver copyOverWithoutLinks(const std::string& source, const std::string& target);

// Makes sure that a copy made by copyFile with Flush::kLater is on the disk.
// False when it could not.
bool flushCopy(const std::string& target);

// Appends bytes at the end of the existing file path and makes them reach
// the disk before it returns: a record that must outlast a crash of what
// follows it. False when the file cannot be opened or any step fails; the
// file is then cut back to what it held before, as far as the system lets it.
bool appendToFile(const std::string& path, std::string_view bytes);

// True when path names a regular file itself: not a link (on Windows, a
// reparse point), not a folder, not a device.
bool isPlainFile(const std::string& path);

// What changes when a file is written, replaced or removed: which file the
// path names (device and file number), its size, and when its content and its
// entry last changed. Equal stamps taken at two moments mean that nothing wrote
// to the file in between, as far as the file system's clock can tell.
struct FileStamp {
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path names (links followed), or nullopt when there is none.
std::optional<FileStamp> fileStamp(const std::string& path);

// What one look at the file path names (links followed) finds: its stamp, and
// whether it is a regular file, the only kind whose content readFile takes.
struct FileStatus {
  FileStamp stamp;
  bool regular = false;
};

// The status of the file path names, or nullopt when there is none or it is
// out of reach (as for fileStamp).
std::optional<FileStatus> fileStatus(const std::string& path);

// The whole content of the file that `status`, a look at path a moment ago,
// found: what readFile(path) gives, with fewer calls to the system. Nullopt at
// once when the look found no regular file; else the read is sized by the
// look's size, and the opened file is looked at again only when it holds
// another number of bytes (it must still be a regular file). The content is
// that of the file opened, whatever happened since the look: comparing
// status.stamp with a later stamp tells whether it changed.
std::optional<Bytes> readFile(const std::string& path, const FileStatus& status);

// Makes everything written to the file system that holds path reach the disk
// (where the system offers no such call, each replacement was flushed already).
void flushFileSystem(const std::string& path);

// Removes a file (not a directory), read-only or not. False when it could not.
bool removeFile(const std::string& path);

// True when the path names an existing entry of any kind (a dangling link too).
bool fileExists(const std::string& path);

// The attributes of the path, reduced to kAttrMask, or -1 when it does not
// exist. On Windows they are the entry's own. POSIX has no attribute bits;
// they are derived, links followed: a directory is 16, a regular file 32,
// anything else 4 (system); a name starting with "." adds 2; no write
// permission for the owner adds 1.
int fileAttributes(const std::string& path);

// The folder the native path is in: the path before its last separator, the
// root itself for an entry of the root ("/", "C:\"), empty for a root or a
// path without a separator.
std::string parentFolder(const std::string& path);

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

// Which file an open handle or a path names: its device and file number.
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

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
  // The whole content, as readFile(path, status) reads it: nullopt at once
  // when the file is no regular file, else sized by the status's size.
  std::optional<Bytes> read();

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

// The identity of the folder at path, links followed; nullopt when there is
// none. A writer compares it with the id of the handle the walk held, so that
// a folder swapped for a link since is never written in.
std::optional<FileId> folderId(const std::string& path);

// The stamp of the entry path names itself: a link's own, not its target's.
std::optional<FileStamp> entryStamp(const std::string& path);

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

  Text findFile(const std::string& pattern, int mask);
  // Starts a search of the open folder, whose native path is dir (ending in
  // the separator), as findFile(dir + "*.*", mask) would, and returns its
  // first entry. The entries listed are those of the folder held, whatever
  // dir names by now.
  Text findFile(const FolderHandle& folder, const std::string& dir, int mask);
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
  Text nextEntry(int mask);

  void* handle_ = nullptr;
  std::string directory_;
  bool openFailed_ = false;
  SystemError openError_;
  bool searchable_ = false;  // paths through the directory resolve
  int entryAttributes_ = -1;
  bool entryIsLink_ = false;
  std::vector<Skipped> skipped_;
};

// Starts a program and does not wait for it to end, never through a shell.
// False when it could not be started. On POSIX argv is the argument vector.
// On Windows the words of argv are joined with single spaces, without quotes,
// into the command line (so {"notepad.exe", path} gives "notepad.exe " + path,
// the line the server's own tools use, and Notepad takes the rest of its line
// as one file name, spaces included); the first word is looked up where
// Windows looks for programs. The program's window opens in its normal size
// and is activated, and the call waits up to 1000 ms for the program to be
// ready for input.
bool runProgram(const std::vector<std::string>& argv);

// The absolute form of a path (made absolute against the current directory,
// "." and ".." segments removed lexically; links are not resolved).
std::string absolutePath(const std::string& path);

// The path the game server, a Windows program, sees for an absolute native
// path, still in native encoding: on Windows the path itself; elsewhere "Z:"
// followed by the path with every "/" written as "\" (the drive a Windows
// compatibility layer maps the root to).
std::string windowsPathOf(const std::string& absoluteNativePath);

// A native path (or part of one) as GBK text; nullopt when GBK cannot represent it.
std::optional<Text> nativeToGbk(const std::string& nativePath);

// The native form of a path, or part of one, as the game server writes it
// (GBK, "\" between folders): the inverse of nativeToGbk, with the native
// separator. nullopt when it has no native form.
std::optional<std::string> nativeFromGbk(const Text& gbkPath);

// The native path of a whole path as the game server sees it (GBK), the
// inverse of nativeToGbk(windowsPathOf(path)): on Windows the path itself;
// elsewhere a "Z:\" path without its "Z:", with "/" for "\". nullopt when it
// names no place on this machine (elsewhere: any other drive) or has no
// native form.
std::optional<std::string> nativePathOfServerPath(const Text& serverPath);

// A native path as people should read it, on one line: valid UTF-8 whatever
// its bytes, with invalid bytes and control characters (a newline in a file
// name) written as "\xNN". Not a path any more: never hand it back to the system.
std::string displayPath(const std::string& nativePath);

// The program's command-line arguments as UTF-8, the program's name first. On
// POSIX they are argv as given; on Windows they are read from the system in
// UTF-16, whatever code page the console uses.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The native path a command-line argument (UTF-8) names; nullopt when the
// native form cannot hold it (on Windows, a character outside GBK).
std::optional<std::string> pathFromArgument(const std::string& argument);

// Prepares the standard streams of the command-line program: bytes pass
// unchanged (no line-end translation, so scripts keep their CR LF), and text
// written to a Windows console shows as the characters it holds (each line
// read as UTF-8, or as GBK when it is no UTF-8).
void prepareStandardStreams();

// Closes the standard output of the command-line program once everything was
// written to it. writeError is the error (errno) of a write to it that failed
// already (-1 when the cause is not known), 0 when none did. Nullopt when everything reached it;
// else why not, in words for people (a full disk, a closed pipe).
std::optional<std::string> closeStandardOutput(int writeError);

// Why a write to a stream failed, from the C library's errno, in a few words
// of Chinese (UTF-8), as systemErrorText gives the system's.
std::string streamErrorText(int error);

// Tunes the memory allocator for a run, once at start. A run converts script
// after script; memory one frees is kept for the next (up to 64 MB) instead of
// going back to the system at once, which would have it faulted in again page
// by page: more than a tenth of a large script's conversion. Blocks below
// 32 MB come from that reused memory from the start. Does nothing where the
// allocator has no such settings.
void tuneAllocatorForRuns();

}  // namespace qx

#endif  // QX_PLATFORM_PLATFORM_H_
