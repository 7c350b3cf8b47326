#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "platform/entries_posix.h"
#include "platform/files_at.h"

namespace qx {
namespace {

// A name for a temporary file beside the target, as the other writes name
// theirs, so that one left by a stop is known and removed by the next run.
std::string temporaryName() {
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string name = ".qxconvert-";
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name + ".tmp";
}

// Gives `to` the extended attributes of `from` (an access control list is
// one), as far as the process may set them: an attribute of a namespace the
// user may not set (trusted, security) is left out, no failure. Best effort
// throughout: a file system without them has none to give.
void copyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;  // the common case: none
  std::string names(static_cast<size_t>(size), '\0');
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  names.resize(static_cast<size_t>(size));
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0);
  }
}

// What a new file of a folder takes from the file it stands for.
struct Model {
  int fd = -1;  // open to read, the source of the attributes; -1: none
  struct stat st {};
  mode_t dropBits = 0;                  // bits of its mode a new file never takes
  std::optional<int64_t> modifiedNs{};  // the new file's modification time, when set
};

// Gives the open file fd the model's owner and group (where the process may),
// its permission bits, its extended attributes and, when asked, a
// modification time. The owner comes first, as a change of owner clears
// set-user-ID bits; the attributes after the mode, as an access control list
// sets the mode's group bits to its mask; the time last, as any write after it
// would change it.
bool takeAfter(int fd, const Model& model) {
  // Not being allowed to give the owner is no failure: the file is the user's own then.
  if (model.st.st_uid != ::geteuid() || model.st.st_gid != ::getegid()) {
    if (::fchown(fd, model.st.st_uid, model.st.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), model.st.st_gid);
    }
  }
  if (::fchmod(fd, model.st.st_mode & 07777 & ~model.dropBits) != 0) return false;
  if (model.fd >= 0) copyExtendedAttributes(model.fd, fd);
  if (!model.modifiedNs) return true;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(*model.modifiedNs / 1000000000);
  times[1].tv_nsec = static_cast<long>(*model.modifiedNs % 1000000000);
  return ::futimens(fd, times) == 0;
}

// Writes a new temporary file of dir, filled by fill and given what the model
// gives; flushed when asked. Its name, or empty with nothing left.
std::string writeTemporary(int dir, const std::function<bool(int)>& fill, const Model& model,
                           bool flush) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = temporaryName();
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {};
    const bool ok = fill(fd) && takeAfter(fd, model) && (!flush || ::fsync(fd) == 0);
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (ok && closed) return name;
    ::unlinkat(dir, name.c_str(), 0);
    errno = ok ? errno : error;
    return {};
  }
  errno = EEXIST;
  return {};
}

// Closes fd keeping errno.
void closeKeepingError(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Opens the entry `name` of dir to read as a model: a regular file itself,
// never a link's target, opened without blocking or becoming a terminal. -1
// with errno (ELOOP for a link, EINVAL for another kind) when it is none.
int openModel(int dir, const std::string& name, struct stat& st) {
  const int fd =
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    closeKeepingError(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

// Writes a replacement of the regular, writable entry `name` of dir beside
// it; its name, or empty.
std::string stageBeside(int dir, const std::string& name, std::string_view bytes,
                        std::optional<int64_t> modifiedNs, bool flush) {
  errno = 0;
  Model model;
  model.fd = dir < 0 ? -1 : openModel(dir, name, model.st);
  if (model.fd < 0) return {};  // a link gives ELOOP
  // A read-only file stays as it is, whoever runs the program (as writeFile).
  if (!(model.st.st_mode & S_IWUSR)) {
    ::close(model.fd);
    errno = EACCES;
    return {};
  }
  model.modifiedNs = modifiedNs;
  std::string temp = writeTemporary(
      dir, [bytes](int fd) { return writeAll(fd, bytes); }, model, flush);
  closeKeepingError(model.fd);
  return temp;
}

}  // namespace

bool replaceFileAt(const FolderHandle& folder, const std::string& name, const std::string& /*path*/,
                   std::string_view bytes, std::optional<int64_t> modifiedNs) {
  const int dir = folder.descriptor();
  const std::string temp = stageBeside(dir, name, bytes, modifiedNs, /*flush=*/true);
  if (temp.empty()) return false;
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    errno = error;
    return false;
  }
  ::fsync(dir);
  return true;
}

std::optional<StagedFile> stageFileAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& /*path*/, std::string_view bytes) {
  const int dir = folder.descriptor();
  std::string temp = stageBeside(dir, name, bytes, std::nullopt, /*flush=*/false);
  if (temp.empty()) return std::nullopt;
  return StagedFile(
      std::make_unique<StagedFile::Impl>(StagedFile::Impl{dir, std::move(temp), name}));
}

namespace {

// Writes a new file `name` of dir, filled by fill, modelled on the open
// regular file model; claims the name only if nothing holds it by then.
NewCopy writeNew(int dir, const std::string& name, const std::function<bool(int)>& fill,
                 const Model& model, bool flush) {
  const std::string temp = writeTemporary(dir, fill, model, flush);
  if (temp.empty()) return NewCopy::kFailed;
  // A hard link claims the name in one step and never replaces what holds it.
  const bool linked = ::linkat(dir, temp.c_str(), dir, name.c_str(), 0) == 0;
  const int error = errno;
  ::unlinkat(dir, temp.c_str(), 0);
  if (linked) {
    if (flush) ::fsync(dir);
    return NewCopy::kMade;
  }
  errno = error;
  return error == EEXIST ? NewCopy::kTaken : NewCopy::kFailed;
}

}  // namespace

NewCopy writeNewFileAt(const FolderHandle& folder, const std::string& name,
                       const std::string& /*path*/, std::string_view bytes,
                       const std::string& model, const std::string& /*modelPath*/) {
  errno = 0;
  const int dir = folder.descriptor();
  Model from;
  from.fd = dir < 0 ? -1 : openModel(dir, model, from.st);
  if (from.fd < 0) return NewCopy::kFailed;
  from.dropBits = S_ISUID | S_ISGID;
  from.modifiedNs = from.st.st_mtim.tv_sec * int64_t{1000000000} + from.st.st_mtim.tv_nsec;
  const NewCopy made = writeNew(
      dir, name, [bytes](int fd) { return writeAll(fd, bytes); }, from, /*flush=*/true);
  closeKeepingError(from.fd);
  return made;
}

NewCopy copyToNewFileAt(const FolderHandle& folder, const std::string& source,
                        const std::string& /*sourcePath*/, const std::string& target,
                        const std::string& /*targetPath*/, Flush flush) {
  errno = 0;
  const int dir = folder.descriptor();
  Model from;
  from.fd = dir < 0 ? -1 : openModel(dir, source, from.st);
  if (from.fd < 0) return NewCopy::kFailed;
  from.dropBits = S_ISUID | S_ISGID;
  from.modifiedNs = from.st.st_mtim.tv_sec * int64_t{1000000000} + from.st.st_mtim.tv_nsec;
  const int in = from.fd;
  const NewCopy made = writeNew(
      dir, target, [in](int out) { return copyContent(in, out); }, from, flush == Flush::kNow);
  closeKeepingError(from.fd);
  return made;
}

bool flushCopyAt(const FolderHandle& folder, const std::string& name, const std::string& /*path*/) {
  errno = 0;
  const int fd = ::openat(folder.descriptor(), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool flushFileSystemAt(const FolderHandle& folder) {
  errno = 0;
  return folder.descriptor() >= 0 && ::syncfs(folder.descriptor()) == 0;
}

std::optional<FileStamp> entryStampAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& /*path*/) {
  struct stat st;
  if (folder.descriptor() < 0 ||
      ::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return statusOf(st).stamp;
}

bool existsAt(const FolderHandle& folder, const std::string& name, const std::string& /*path*/) {
  struct stat st;
  return folder.descriptor() >= 0 &&
         ::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<int64_t> modifiedTimeAt(const FolderHandle& folder, const std::string& name,
                                      const std::string& /*path*/) {
  struct stat st;
  if (folder.descriptor() < 0 ||
      ::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec;
}

bool listsOtherKind(int attributes) {
  // POSIX listings give the system bit to every entry of another kind, and to no other.
  return attributes != -1 && (attributes & kAttrSystem) && !(attributes & kAttrDirectory);
}

}  // namespace qx
