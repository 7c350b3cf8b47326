// Files on native paths: reading, atomic replacement, copies that are
// backups, stamps and attributes.
//
// Paths here are native paths: on POSIX the bytes the operating system takes
// (UTF-8 by convention); on Windows GBK texts (code page 936), which the layer
// turns into UTF-16 for the system's wide-character functions and back, so
// that the rest of the program sees GBK paths as the server's own tools do.
// On Windows a path may be longer than the system's classic 260-character
// limit. File content is raw bytes, NUL bytes included. A failure is told
// through the result, its reason through lastSystemError (system_error.h).
#ifndef QX_PLATFORM_FILES_H_
#define QX_PLATFORM_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The whole content, or nullopt when the path is empty or cannot be read
// (missing, a directory, not a regular file, no permission).
std::optional<std::string> readFile(const std::string& path);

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

  // What place() does to have the new content on the disk before its name:
  // flush it first; nothing, as its file system was flushed with success
  // since it was written (flushFileSystem or flushFileSystemAt returned true);
  // or nothing, as the caller can do without (a file whose loss in a crash
  // costs nothing: it may then be found empty, as writeFile's; flushWritten
  // makes sure of it later). On Windows the content was flushed as it was
  // written, whatever is chosen.
  enum class Placing { kFlushFirst, kFlushedAlready, kWithoutFlush };

  // Puts the replacement in place of its file in one step, its content on the
  // disk first as `placing` says. False, with the file untouched and the
  // replacement removed, when either fails or it was placed already.
  bool place(Placing placing = Placing::kFlushFirst);

  struct Impl;  // the system's own
  // Made by the platform layer only: nothing else can make an Impl.
  explicit StagedFile(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Writes the replacement of path with bytes, to be placed later. Nullopt, with
// nothing left behind, when writeFile would fail before its last step.
std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes);

// Takes the pieces of a file's content in order; false when the piece could
// not be written (the whole write fails then).
using PieceSink = std::function<bool(std::string_view piece)>;

// As stageFile, with the content made by produce, which hands it to the sink
// it is given piece by piece: a large content (a run's report) is never held
// whole. Nullopt, with nothing left behind, when produce returns false or a
// write fails.
std::optional<StagedFile> stageFileFrom(const std::string& path,
                                        const std::function<bool(const PieceSink&)>& produce);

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
// (flushWritten, cheap by then) before any original changes. Windows copies are
// flushed as they are made either way.
bool copyFile(const std::string& source, const std::string& target, Flush flush = Flush::kNow);

// What copyToNewFile came to.
enum class NewCopy { kMade, kTaken, kFailed };

// Copies source to target, which must be a new name: the copy is written
// beside it and takes the name only if nothing holds it by then (the name is
// claimed in one step, never replacing what another wrote there meanwhile),
// kTaken otherwise, with nothing left behind. The copy is a backup: it gets
// the source's owner and group (where the process may give them), its
// permission bits without set-user-ID and set-group-ID, and (on POSIX) its
// modification time; Flush as for copyFile.
NewCopy copyToNewFile(const std::string& source, const std::string& target, Flush flush);

// What copyOverWithoutLinks came to.
enum class CopyOver { kCopied, kLink, kFailed };

// Copies source over target as copyFile does, but follows no link: kLink,
// with nothing written, when either path is itself a symbolic link (on
// Windows, a reparse point). The new content takes target's name itself, so
// a link put there meanwhile is replaced, never written through. kFailed when
// source is no regular file or the copy fails.
CopyOver copyOverWithoutLinks(const std::string& source, const std::string& target);

// Makes sure that a file written without its own flush (a copy made by
// copyFile with Flush::kLater, a file placed with Placing::kWithoutFlush) is
// on the disk. False when it could not.
bool flushWritten(const std::string& target);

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
std::optional<std::string> readFile(const std::string& path, const FileStatus& status);

// Makes everything written to the file system that holds path reach the disk
// (where the system offers no such call, each replacement was flushed already).
// True only when the system says it did, for every file written there: then a
// file written before needs no flush of its own (Placing::kFlushedAlready).
bool flushFileSystem(const std::string& path);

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

// Which file an open handle or a path names: its device and file number.
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of the folder at path, links followed; nullopt when there is
// none. A writer compares it with the id of the handle the walk held, so that
// a folder swapped for a link since is never written in.
std::optional<FileId> folderId(const std::string& path);

// The stamp of the entry path names itself: a link's own, not its target's.
std::optional<FileStamp> entryStamp(const std::string& path);

}  // namespace qx

#endif  // QX_PLATFORM_FILES_H_
