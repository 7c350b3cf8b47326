// POSIX side of the folders of the platform layer: descriptors opened with
// openat, listings through readdir, locks through flock.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entries_posix.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace qx {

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

std::optional<std::string_view> ReadableFile::readInto(std::string& buffer) {
  errno = 0;
  if (!impl_ || !status_.regular) return std::nullopt;
  const std::optional<size_t> size = readOpenedInto(impl_->fd, status_.stamp.size, buffer);
  if (!size) return std::nullopt;
  return std::string_view(buffer.data(), *size);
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
  const int fd =
      ::openat(impl_->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

std::optional<FolderHandle> FolderHandle::duplicate() const {
  errno = 0;
  const int fd = impl_ ? ::fcntl(impl_->fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (fd < 0) return std::nullopt;
  FolderHandle folder;
  folder.impl_ = std::make_unique<Impl>();
  folder.impl_->fd = fd;
  return folder;
}

int FolderHandle::descriptor() const {
  return impl_ ? impl_->fd : -1;
}

namespace {

// Tries a lock on the open file description of fd at once, as the system
// retries it after a signal.
int tryLock(int fd, int kind) {
  int rc;
  while ((rc = ::flock(fd, kind | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc;
}

// True when someone holds the exclusive lock of the folder open at fd: a
// shared lock is refused only then. Asked through an open of its own, as a
// shared lock asked through a description that holds the exclusive one would
// turn it into a shared one.
bool heldByAnother(int fd) {
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  const bool held = tryLock(own, LOCK_SH) != 0 && errno == EWOULDBLOCK;
  ::close(own);
  return held;
}

}  // namespace

TreeLockOutcome FolderHandle::lock() const {
  if (!impl_) return TreeLockOutcome::kNoLock;
  if (tryLock(impl_->fd, LOCK_EX) == 0) return TreeLockOutcome::kLocked;
  return errno == EWOULDBLOCK ? TreeLockOutcome::kInUse : TreeLockOutcome::kNoLock;
}

bool FolderHandle::lockedByAnother() const {
  return impl_ && heldByAnother(impl_->fd);
}

bool folderLockHeld(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = heldByAnother(fd);
  ::close(fd);
  return held;
}

FileId FolderHandle::id() const {
  struct stat st;
  if (!impl_ || ::fstat(impl_->fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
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

std::string DirectorySearch::findFile(const std::string& pattern, int mask) {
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

std::string DirectorySearch::findFile(const FolderHandle& folder, const std::string& dir,
                                      int mask) {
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

std::string DirectorySearch::nextEntry(int mask) {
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

}  // namespace qx
