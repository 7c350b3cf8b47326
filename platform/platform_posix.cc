// POSIX side of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "text/encoding.h"

extern char** environ;

namespace qx {

const char kPathSeparator = '/';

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

bool endsWithSeparator(std::string_view nativePath) {
  return !nativePath.empty() && nativePath.back() == '/';
}

// A replacement written, not yet renamed over its target.
struct StagedFile::Impl {
  std::string temp;
  std::string target;
};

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

// The hidden bit a name gives: it starts with "." and is neither "." nor "..".
int hiddenBitOf(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != ".." ? kAttrHidden : 0;
}

int attributesOf(const struct stat& st, std::string_view name) {
  int attrs;
  if (S_ISDIR(st.st_mode)) {
    attrs = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attrs = kAttrArchive;
  } else {
    attrs = kAttrSystem;
  }
  attrs |= hiddenBitOf(name);
  if ((st.st_mode & S_IWUSR) == 0) attrs |= kAttrReadOnly;
  return attrs;
}

// The attributes a listing's type gives (all but the read-only bit), or -1
// when the listing gives no type or that of a link, whose target must be looked at.
int listedAttributesOf(unsigned char type, std::string_view name) {
  switch (type) {
    case DT_DIR:
      return kAttrDirectory | hiddenBitOf(name);
    case DT_REG:
      return kAttrArchive | hiddenBitOf(name);
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return kAttrSystem | hiddenBitOf(name);
    default:
      return -1;
  }
}

FileStatus statusOf(const struct stat& st) {
  constexpr int64_t kNs = 1000000000;
  FileStatus status;
  status.stamp.device = st.st_dev;
  status.stamp.file = st.st_ino;
  status.stamp.size = static_cast<uint64_t>(st.st_size);
  status.stamp.modifiedNs = st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec;
  status.stamp.changedNs = st.st_ctim.tv_sec * kNs + st.st_ctim.tv_nsec;
  status.regular = S_ISREG(st.st_mode);
  return status;
}

// One read, repeated when a signal interrupts it.
ssize_t readSome(int fd, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads from fd to its end into content, whose first `got` bytes are read
// already and whose size is the room to fill first. False on a read error.
bool readToEnd(int fd, Bytes& content, size_t got) {
  char more[65536];
  for (;;) {
    const bool inRoom = got < content.size();
    const ssize_t n = inRoom ? readSome(fd, content.data() + got, content.size() - got)
                             : readSome(fd, more, sizeof more);
    if (n < 0) return false;
    if (n == 0) break;
    if (!inRoom) content.append(more, static_cast<size_t>(n));
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return true;
}

// The whole content of the open file fd, which a look a moment ago found to
// be a regular file of `size` bytes. The room that size gives is filled, then
// one read finds the end. A file of another size is looked at again before
// anything more is read: something may have replaced the one looked at (a
// FIFO, or a device behind a link), and only a regular file is read on.
std::optional<Bytes> readOpened(int fd, uint64_t size) {
  Bytes content;
  content.resize(static_cast<size_t>(size));
  size_t got = 0;
  ssize_t n = 0;
  while (got < content.size() &&
         (n = readSome(fd, content.data() + got, content.size() - got)) > 0) {
    got += static_cast<size_t>(n);
  }
  char extra = 0;
  if (n >= 0 && got == content.size()) n = readSome(fd, &extra, 1);
  bool ok = n >= 0;
  if (ok && (n > 0 || got < content.size())) {
    struct stat st;
    ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && n == 0) content.resize(got);
    if (ok && n > 0) {
      content.push_back(extra);
      ok = readToEnd(fd, content, content.size());
    }
  }
  if (!ok) return std::nullopt;
  return content;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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
  return StagedFile::Impl{std::move(temp), *target};
}

// Makes sure the content of the file at path is on the disk.
bool flushData(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

// Writes the content of the open file `in` to `out`, in pieces: a backup of a
// large script costs no memory of its size.
bool copyContent(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAll(out, std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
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

std::optional<Bytes> readFile(const std::string& path) {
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
  Bytes content;
  content.resize(static_cast<size_t>(st.st_size));
  const bool ok = readToEnd(fd, content, 0);
  ::close(fd);
  if (!ok) return std::nullopt;
  return content;
}

std::optional<Bytes> readFile(const std::string& path, const FileStatus& status) {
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
    if (impl_) ::unlink(impl_->temp.c_str());
    impl_ = std::move(other.impl_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (impl_) ::unlink(impl_->temp.c_str());
}

bool StagedFile::place() {
  if (!impl_) return false;
  const std::unique_ptr<Impl> impl = std::move(impl_);
  errno = 0;
  const bool ok = flushData(impl->temp) && ::rename(impl->temp.c_str(), impl->target.c_str()) == 0;
  if (!ok) removeKeepingError(impl->temp);
  return ok;
}

std::optional<StagedFile> stageFile(const std::string& path, std::string_view bytes) {
  auto impl = writeBeside(path, [bytes](int fd) { return writeAll(fd, bytes); }, {});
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
  const auto staged = writeBeside(
      target, [in](int out) { return copyContent(in, out); },
      {.model = &st, .dropBits = S_ISUID | S_ISGID, .flush = flush, .followLinks = false});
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

bool flushCopy(const std::string& target) {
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

SystemError linkError() {
  return {ELOOP};
}

struct ReadableFile::Impl {
  int fd = -1;
  ~Impl() { ::close(fd); }
};

ReadableFile::ReadableFile() = default;
ReadableFile::~ReadableFile() = default;
ReadableFile::ReadableFile(ReadableFile&& other) noexcept = default;
ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept = default;

std::optional<Bytes> ReadableFile::read() {
  errno = 0;
  if (!impl_ || !status_.regular) return std::nullopt;
  return readOpened(impl_->fd, status_.stamp.size);
}

struct FolderHandle::Impl {
  int fd = -1;
  ~Impl() { ::close(fd); }
};

FolderHandle::FolderHandle() = default;
FolderHandle::~FolderHandle() = default;
FolderHandle::FolderHandle(FolderHandle&& other) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept = default;

namespace {

// True when the entry `name` of the folder open at dirfd is itself a link.
bool isLinkAt(int dirfd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::optional<FolderHandle> FolderHandle::open(const std::string& path) {
  errno = path.empty() ? ENOENT : 0;
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->fd = fd;
  return folder;
}

std::optional<FolderHandle> FolderHandle::openChild(const std::string& name,
                                                    const std::string& /*path*/) const {
  errno = 0;
  const int fd = ::openat(impl_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link to a folder fails as no folder: say what it is.
    if ((errno == ELOOP || errno == ENOTDIR) && isLinkAt(impl_->fd, name)) errno = ELOOP;
    return std::nullopt;
  }
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->fd = fd;
  return folder;
}

std::optional<ReadableFile> FolderHandle::openFile(const std::string& name,
                                                   const std::string& /*path*/) const {
  errno = 0;
  const int fd = ::openat(impl_->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;  // a link gives ELOOP
  ReadableFile file;
  file.impl_ = std::make_unique<ReadableFile::Impl>();
  file.impl_->fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  file.status_ = statusOf(st);
  return file;
}

bool FolderHandle::removeFile(const std::string& name, const std::string& /*path*/) const {
  errno = 0;
  return ::unlinkat(impl_->fd, name.c_str(), 0) == 0;
}

int FolderHandle::descriptor() const {
  return impl_ ? impl_->fd : -1;
}

FileId FolderHandle::id() const {
  struct stat st;
  if (!impl_ || ::fstat(impl_->fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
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

void flushFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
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

std::string parentFolder(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || p == "/") return {};
  return std::string(slash == 0 ? "/" : p.substr(0, slash));
}

struct TreeLock::Impl {
  std::string path;
  int fd = -1;
  // Removed while still locked: whoever opened it meanwhile finds, once it
  // has the lock, that its file is no longer the one the path names.
  ~Impl() {
    ::unlink(path.c_str());
    ::close(fd);
  }
};

TreeLock::TreeLock() = default;
TreeLock::~TreeLock() = default;
TreeLock::TreeLock(TreeLock&& other) noexcept = default;
TreeLock& TreeLock::operator=(TreeLock&& other) noexcept = default;

namespace {

std::string lockFileOf(const std::string& dir) {
  std::string name = endsWithSeparator(dir) ? dir : dir + '/';
  return name.append(kTreeLockName);
}

}  // namespace

TreeLockOutcome lockTree(const std::string& dir, TreeLock& lock) {
  lock = TreeLock();
  const std::string path = lockFileOf(dir);
  // A few tries: each one that fails found a lock file removed by the run
  // that held it, between the open and the lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened to read: a lock needs no more.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return TreeLockOutcome::kNoLock;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return TreeLockOutcome::kNoLock;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? TreeLockOutcome::kInUse : TreeLockOutcome::kNoLock;
    }
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      lock.impl_ = std::make_unique<TreeLock::Impl>();
      lock.impl_->path = path;
      lock.impl_->fd = fd;
      return TreeLockOutcome::kLocked;
    }
    ::close(fd);
  }
  return TreeLockOutcome::kNoLock;
}

bool treeLockHeld(const std::string& dir) {
  const int fd = ::open(lockFileOf(dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock is refused only while someone holds the exclusive one.
  int rc;
  while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

DirectorySearch::~DirectorySearch() {
  closeFind();
}

void DirectorySearch::closeFind() {
  if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
  handle_ = nullptr;
}

Text DirectorySearch::findFile(const std::string& pattern, int mask) {
  if (!pattern.empty()) {
    closeFind();
    skipped_.clear();
    const size_t slash = pattern.rfind('/');
    directory_ = slash == std::string::npos ? "./" : pattern.substr(0, slash + 1);
    errno = 0;
    handle_ = ::opendir(directory_.c_str());
    openFailed_ = handle_ == nullptr;
    openError_ = {openFailed_ ? errno : 0};
    startListing();
  }
  return nextEntry(mask);
}

Text DirectorySearch::findFile(const FolderHandle& folder, const std::string& dir, int mask) {
  closeFind();
  skipped_.clear();
  directory_ = dir;
  errno = 0;
  // The listing reads from a descriptor of its own: the folder's stays for
  // opening its entries.
  const int fd = ::fcntl(folder.impl_->fd, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) {
    handle_ = ::fdopendir(fd);
    if (handle_ == nullptr) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
    } else {
      ::rewinddir(static_cast<DIR*>(handle_));
    }
  }
  openFailed_ = handle_ == nullptr;
  openError_ = {openFailed_ ? errno : 0};
  startListing();
  return nextEntry(mask);
}

// A path through the directory resolves only when the directory may be
// searched, not only read, and its path is not too long: resolving "." below
// it tests just that.
void DirectorySearch::startListing() {
  struct stat st;
  searchable_ = handle_ != nullptr && directory_.size() + 1 < PATH_MAX &&
                ::fstatat(::dirfd(static_cast<DIR*>(handle_)), ".", &st, 0) == 0;
}

Text DirectorySearch::nextEntry(int mask) {
  entryAttributes_ = -1;
  entryIsLink_ = false;
  if (handle_ == nullptr) return {};
  const int dirFd = ::dirfd(static_cast<DIR*>(handle_));
  const int wanted = mask & (kAttrMask | kAttrNormal);
  while (const dirent* entry = ::readdir(static_cast<DIR*>(handle_))) {
    const std::string name = entry->d_name;
    // Entries are looked at through the open directory, never by a path that
    // a link put in its place meanwhile could lead elsewhere; but one whose
    // full path is too long for the system is out of reach all the same, as
    // nothing else could open it by its path.
    const bool reachable = searchable_ && directory_.size() + name.size() + 1 < PATH_MAX;
    // The listing's type is taken as it is when the entry's path resolves: a
    // look at each entry would cost a call for what the listing already says.
    // A link is followed, and a listing without types is looked behind.
    int attrs = reachable ? listedAttributesOf(entry->d_type, name) : -1;
    int found = attrs;  // what the caller is told: -1 for an entry out of reach
    bool link = false;
    struct stat st;
    if (attrs != -1) {
      // Only the mask may need the read-only bit, which the listing lacks.
      if ((attrs & wanted) == 0 && (wanted & kAttrReadOnly) != 0) {
        if (::fstatat(dirFd, name.c_str(), &st, 0) == 0) {
          attrs = found = attributesOf(st, name);
        } else {
          found = -1;
        }
      }
    } else if (directory_.size() + name.size() < PATH_MAX &&
               ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      link = S_ISLNK(st.st_mode);
      struct stat target;
      if (!link) {
        attrs = found = attributesOf(st, name);
      } else if (::fstatat(dirFd, name.c_str(), &target, 0) == 0) {
        attrs = found = attributesOf(target, name);
      } else {
        attrs = attributesOf(st, name);  // a link to nothing is listed as what it is itself
      }
    } else {
      // Listed but not reachable by its path (too long, or gone since): the
      // listing's own type still says what it is, so the caller can report it.
      attrs = entry->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
    }
    if ((attrs & wanted) != 0) {
      entryAttributes_ = found == -1 ? -1 : found & kAttrMask & ~kAttrReadOnly;
      entryIsLink_ = link;
      return name;
    }
  }
  closeFind();
  return {};
}

bool runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Reap the child when it ends so that it does not linger as a zombie; the
  // caller never waits for it.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::string absolutePath(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    p = std::filesystem::current_path(ec) / p;
  }
  std::string normal = p.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string windowsPathOf(const std::string& absoluteNativePath) {
  std::string out = "Z:";
  out.reserve(absoluteNativePath.size() + 2);
  for (char c : absoluteNativePath) out.push_back(c == '/' ? '\\' : c);
  return out;
}

std::optional<Text> nativeToGbk(const std::string& nativePath) {
  return utf8ToGbk(nativePath);
}

std::optional<std::string> nativeFromGbk(const Text& gbkPath) {
  // In UTF-8 a "\" byte is always the character itself, never the second
  // byte of one as it may be in GBK: swapped only after the conversion.
  auto native = gbkToUtf8(gbkPath);
  if (!native) return std::nullopt;
  std::replace(native->begin(), native->end(), '\\', '/');
  return native;
}

std::optional<std::string> nativePathOfServerPath(const Text& serverPath) {
  if (!serverPath.starts_with("Z:\\")) return std::nullopt;
  return nativeFromGbk(serverPath.substr(2));
}

std::string displayPath(const std::string& nativePath) {
  std::string out;
  for (const char c : sanitizeUtf8(nativePath)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
  }
  return out;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> pathFromArgument(const std::string& argument) {
  return argument;
}

void prepareStandardStreams() {
  // POSIX streams carry bytes as they are; a terminal shows UTF-8 itself.
}

std::optional<std::string> closeStandardOutput(int writeError) {
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  // A descriptor that was never open is no failure when nothing was written.
  const int closed = ::close(STDOUT_FILENO);
  const int closeError = closed == 0 || errno == EBADF ? 0 : errno;
  if (writeError != 0) return streamErrorText(writeError);
  if (!flushed) return streamErrorText(flushError);
  if (closeError != 0) return streamErrorText(closeError);
  return std::nullopt;
}

void tuneAllocatorForRuns() {
#if defined(__GLIBC__)
  // Setting either value fixes both: glibc then stops adapting them itself.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace qx
