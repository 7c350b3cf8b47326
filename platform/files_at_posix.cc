#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/files_at.h"

namespace qx {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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

// Gives the open file fd the model's permission bits, owner and group (the
// latter where the process may) and, when given, a modification time.
bool takeAfter(int fd, const struct stat& model, std::optional<int64_t> modifiedNs) {
  // Not being allowed to give the owner is no failure: the file is the user's own then.
  if (::fchown(fd, model.st_uid, model.st_gid) != 0) (void)::fchown(fd, -1, model.st_gid);
  if (::fchmod(fd, model.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) return false;
  if (!modifiedNs) return true;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(*modifiedNs / 1000000000);
  times[1].tv_nsec = static_cast<long>(*modifiedNs % 1000000000);
  return ::futimens(fd, times) == 0;
}

// Writes bytes to a new temporary file of dir, flushed; its name, or empty.
std::string writeTemporary(int dir, std::string_view bytes, const struct stat& model,
                           std::optional<int64_t> modifiedNs) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = temporaryName();
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {};
    // Times last: a write after them would change the modification time.
    const bool ok = writeAll(fd, bytes) && takeAfter(fd, model, modifiedNs) && ::fsync(fd) == 0;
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

}  // namespace

bool replaceFileAt(const FolderHandle& folder, const std::string& name, const std::string& /*path*/,
                   std::string_view bytes, std::optional<int64_t> modifiedNs) {
  errno = 0;
  const int dir = folder.descriptor();
  struct stat st;
  if (dir < 0 || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return false;
  }
  // A read-only file stays as it is, whoever runs the program (as writeFile).
  if (!(st.st_mode & S_IWUSR)) {
    errno = EACCES;
    return false;
  }
  const std::string temp = writeTemporary(dir, bytes, st, modifiedNs);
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

NewCopy writeNewFileAt(const FolderHandle& folder, const std::string& name,
                       const std::string& /*path*/, std::string_view bytes,
                       const std::string& model, const std::string& /*modelPath*/) {
  errno = 0;
  const int dir = folder.descriptor();
  struct stat st;
  if (dir < 0 || ::fstatat(dir, model.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return NewCopy::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return NewCopy::kFailed;
  }
  const std::string temp =
      writeTemporary(dir, bytes, st, st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec);
  if (temp.empty()) return NewCopy::kFailed;
  // A hard link claims the name in one step and never replaces what holds it.
  const bool linked = ::linkat(dir, temp.c_str(), dir, name.c_str(), 0) == 0;
  const int error = errno;
  ::unlinkat(dir, temp.c_str(), 0);
  if (linked) {
    ::fsync(dir);
    return NewCopy::kMade;
  }
  errno = error;
  return error == EEXIST ? NewCopy::kTaken : NewCopy::kFailed;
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
