// POSIX side of the files of the platform layer.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/entries_posix.h"
#include "platform/files.h"
#include "platform/piece_buffer.h"
#include "platform/system_error.h"

namespace qx {

namespace {

// The words people read for the errors a run meets most.
struct ErrorText {
  int code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {EACCES, "权限不够"},   {EPERM, "权限不够"},        {ENOSPC, "磁盘已满"},
    {EDQUOT, "磁盘已满"},   {ENOENT, "文件不存在"},     {EROFS, "只读文件系统"},
    {EFBIG, "文件太大"},    {ENAMETOOLONG, "路径太长"}, {EIO, "输入输出错误"},
    {EISDIR, "是一个目录"}, {ENOTDIR, "不是目录"},      {ELOOP, "是链接"},
};

// Unlinks a file that a failed step leaves behind, keeping the reason of that failure.
void removeKeepingError(const std::string& path) {
  const int saved = errno;
  ::unlink(path.c_str());
  errno = saved;
}

}  // namespace

SystemError lastSystemError() {
  return {errno};
}

SystemError accessDeniedError() {
  return {EACCES};
}

std::string systemErrorText(SystemError error) {
  if (!error) return {};
  for (const ErrorText& known : kErrorTexts) {
    if (known.code == error.code) return known.text;
  }
  return "系统错误 " + std::to_string(error.code);
}

namespace {

// The last path component ("" for "/").
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True when the path itself is a symbolic link.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file that writing to `path` must replace: a link's final target.
std::optional<std::string> writeTarget(const std::string& path) {
  if (!isLink(path)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// How writeBeside writes.
struct WriteOptions {
  // Mode and owner of a new file: 0644 and the process's own without one.
  const struct stat* model = nullptr;
  // Bits of the model's mode a new file never takes.
  mode_t dropBits = 0;
  Flush flush = Flush::kLater;
  // A link at path is written through (its target replaced); else the link
  // itself is replaced.
  bool followLinks = true;
  // A new file takes the model's modification time (a backup keeps its original's).
  bool keepTime = false;
};

// Gives the file open at fd the owner and group uid and gid, as far as the
// process may: all of it as root, else the group alone when the process's
// user belongs to it. What cannot be given stays the process's own.
void keepOwner(int fd, uid_t uid, gid_t gid) {
  if (uid == ::geteuid() && gid == ::getegid()) return;
  if (::fchown(fd, uid, gid) == 0) return;
  [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), gid);
}

// Writes a temporary file beside the target of path, to be renamed over it.
// An existing target keeps its mode and owner (the owner as keepOwner can);
// a new one takes them from options.model. The owner is set before the mode,
// as a change of owner clears set-user-ID bits. The temporary name starts with "." and
// does not end in a script's extension, so an interrupted write is never
// taken for a script. `fill` writes the new content to the temporary file's
// descriptor. With Flush::kNow the content reaches the disk before this
// returns. Nullopt, with the temporary file removed, when any step fails.
std::optional<StagedFile::Impl> writeBeside(const std::string& path,
                                            const std::function<bool(int)>& fill,
                                            const WriteOptions& options) {
  errno = 0;
  if (path.empty()) return std::nullopt;
  const auto target = options.followLinks ? writeTarget(path) : std::optional<std::string>(path);
  if (!target) return std::nullopt;
  struct stat st;
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : 0;
    return std::nullopt;
  }
  if (!exists && errno != ENOENT) return std::nullopt;
  const struct stat* model = exists ? &st : options.model;
  const mode_t mode =
      model == nullptr ? 0644 : model->st_mode & 07777 & ~(exists ? 0 : options.dropBits);

  std::string temp = dirName(*target) + "/.qxconvert-XXXXXX.tmp";
  const int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) return std::nullopt;
  bool ok = fill(fd);
  if (ok && model != nullptr) keepOwner(fd, model->st_uid, model->st_gid);
  ok = ok && ::fchmod(fd, mode) == 0;
  if (ok && options.keepTime && model != nullptr) {
    const struct timespec times[2] = {model->st_atim, model->st_mtim};
    ok = ::futimens(fd, times) == 0;
  }
  ok = ok && (options.flush == Flush::kLater || ::fdatasync(fd) == 0);
  if (!ok) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  } else {
    ok = ::close(fd) == 0;
  }
  if (!ok) {
    removeKeepingError(temp);
    return std::nullopt;
  }
  return StagedFile::Impl{AT_FDCWD, std::move(temp), *target};
}

// Makes sure the content of the file at path (relative to dir) is on the disk.
bool flushData(const std::string& path, int dir = AT_FDCWD) {
  const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// writeBeside, then the rename over the target.
bool replaceAtomically(const std::string& path, const std::function<bool(int)>& fill,
                       const WriteOptions& options) {
  const auto staged = writeBeside(path, fill, options);
  if (!staged) return false;
  if (::rename(staged->temp.c_str(), staged->target.c_str()) != 0) {
    removeKeepingError(staged->temp);
    return false;
  }
  return true;
}

// Opens a regular file to read; -1 when it is none. With noFollow a link is
// not opened either, and *link tells that it was one.
int openRegular(const std::string& path, struct stat& st, bool noFollow = false,
                bool* link = nullptr) {
  if (path.empty()) return -1;
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (link != nullptr) *link = errno == ELOOP;
    return -1;
  }
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    const int saved = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Gives the finished temporary file the name target unless something holds
// it: in one step where the file system can, else through a second link.
// 1 when it took the name, 0 when the name was taken, -1 on failure; the
// temporary name is gone afterwards.
int claimName(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 1;
  int result = -1;
  if (errno == EEXIST) {
    result = 0;
  } else if (errno == EINVAL || errno == ENOSYS) {
    if (::link(temp.c_str(), target.c_str()) == 0) {
      result = 1;
    } else if (errno == EEXIST) {
      result = 0;
    }
  }
  ::unlink(temp.c_str());
  return result;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
  errno = 0;
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (errno == 0 && S_ISDIR(st.st_mode)) errno = EISDIR;
    ::close(fd);
    return std::nullopt;
  }
  // Read into room for the size the file has, so that a large script takes
  // its own size in memory and no more; a file that grows meanwhile is read
  // on in pieces.
  std::string content;
  content.resize(static_cast<size_t>(st.st_size));
  const bool ok = readToEnd(fd, content, 0);
  ::close(fd);
  if (!ok) return std::nullopt;
  return content;
}

std::optional<std::string> readFile(const std::string& path, const FileStatus& status) {
  errno = 0;
  if (path.empty() || !status.regular) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto content = readOpened(fd, status.stamp.size);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return content;
}

bool writeFile(const std::string& path, std::string_view bytes) {
  // Not flushed file by file: the rename over the old file already gives old
  // or new content after a crash, and a run flushes once at its end.
  return replaceAtomically(path, [bytes](int fd) { return writeAll(fd, bytes); }, {});
}

StagedFile::StagedFile() = default;
StagedFile::StagedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedFile::StagedFile(StagedFile&& other) noexcept = default;

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (impl_) ::unlinkat(impl_->dir, impl_->temp.c_str(), 0);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (impl_) ::unlinkat(impl_->dir, impl_->temp.c_str(), 0);
}

bool StagedFile::place(Placing placing) {
  if (!impl_) return false;
  const std::unique_ptr<Impl> impl = std::move(impl_);
  errno = 0;
  const bool ok = (placing != Placing::kFlushFirst || flushData(impl->temp, impl->dir)) &&
                  ::renameat(impl->dir, impl->temp.c_str(), impl->dir, impl->target.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlinkat(impl->dir, impl->temp.c_str(), 0);
    errno = saved;
  }
  return ok;
}

std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes) {
  auto impl = writeBeside(path, [bytes](int fd) { return writeAll(fd, bytes); }, {});
  if (!impl) return std::nullopt;
  return StagedFile(std::make_unique<StagedFile::Impl>(std::move(*impl)));
}

std::optional<StagedFile> stageFileFrom(const std::string& path,
                                        const std::function<bool(const PieceSink&)>& produce) {
  const auto fill = [&produce](int fd) {
    PieceBuffer buffer([fd](std::string_view bytes) { return writeAll(fd, bytes); });
    return produce([&buffer](std::string_view piece) { return buffer.add(piece); }) &&
           buffer.flush();
  };
  auto impl = writeBeside(path, fill, {});
  if (!impl) return std::nullopt;
  return StagedFile(std::make_unique<StagedFile::Impl>(std::move(*impl)));
}

bool copyFile(const std::string& source, const std::string& target, Flush flush) {
  errno = 0;
  struct stat st;
  const int in = openRegular(source, st);
  if (in < 0) return false;
  // A backup must be on the disk before its original changes.
  const bool ok = replaceAtomically(target, [in](int out) { return copyContent(in, out); },
                                    {.model = &st, .dropBits = S_ISUID | S_ISGID, .flush = flush});
  ::close(in);
  return ok;
}

NewCopy copyToNewFile(const std::string& source, const std::string& target, Flush flush) {
  struct stat st;
  const int in = openRegular(source, st);
  if (in < 0) return NewCopy::kFailed;
  // Written as a new file beside the target; the name is claimed only once
  // the copy is whole.
  const auto staged = writeBeside(target, [in](int out) { return copyContent(in, out); },
                                  {.model = &st,
                                   .dropBits = S_ISUID | S_ISGID,
                                   .flush = flush,
                                   .followLinks = false,
                                   .keepTime = true});
  ::close(in);
  if (!staged) {
    const int saved = errno;  // the reason the copy failed, for the caller
    const bool taken = fileExists(target);
    errno = saved;
    return taken ? NewCopy::kTaken : NewCopy::kFailed;
  }
  switch (claimName(staged->temp, staged->target)) {
    case 1:
      return NewCopy::kMade;
    case 0:
      return NewCopy::kTaken;
    default:
      return NewCopy::kFailed;
  }
}

CopyOver copyOverWithoutLinks(const std::string& source, const std::string& target) {
  if (isLink(target)) return CopyOver::kLink;
  struct stat st;
  bool link = false;
  const int in = openRegular(source, st, /*noFollow=*/true, &link);
  if (in < 0) return link ? CopyOver::kLink : CopyOver::kFailed;
  const bool ok = replaceAtomically(
      target, [in](int out) { return copyContent(in, out); },
      {.model = &st, .dropBits = S_ISUID | S_ISGID, .flush = Flush::kNow, .followLinks = false});
  ::close(in);
  return ok ? CopyOver::kCopied : CopyOver::kFailed;
}

bool flushWritten(const std::string& target) {
  errno = 0;
  return flushData(target);
}

bool appendToFile(const std::string& path, std::string_view bytes) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool sized = ::fstat(fd, &st) == 0;
  const bool ok = sized && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
  const int error = errno;
  // What was there stays whole: part of the bytes is no record.
  if (!ok && sized && ::ftruncate(fd, st.st_size) == 0) ::fdatasync(fd);
  const bool closed = ::close(fd) == 0;
  if (!ok) errno = error;
  return ok && closed;
}

bool isPlainFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileStatus> fileStatus(const std::string& path) {
  struct stat st;
  errno = path.empty() ? ENOENT : 0;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return statusOf(st);
}

std::optional<FileId> folderId(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileStamp> entryStamp(const std::string& path) {
  struct stat st;
  errno = path.empty() ? ENOENT : 0;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return statusOf(st).stamp;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  const auto status = fileStatus(path);
  if (!status) return std::nullopt;
  return status->stamp;
}

// syncfs reports a failed write of any file of the file system since Linux 5.8
// (older kernels said 0 whatever happened); the kernels of Debian 12 and later
// report it.
bool flushFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool removeFile(const std::string& path) {
  errno = 0;
  return ::unlink(path.c_str()) == 0;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

int fileAttributes(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  return attributesOf(st, baseName(path)) & kAttrMask;
}

}  // namespace qx
