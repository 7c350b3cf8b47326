// What a look at an entry or an open file tells on POSIX, and the reads and
// writes of open files, shared by files and folders.
#include "platform/entries_posix.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/files.h"

namespace qx {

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

namespace {

// One read, repeated when a signal interrupts it.
ssize_t readSome(int fd, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

bool readToEnd(int fd, std::string& content, size_t got) {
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

std::optional<size_t> readOpenedInto(int fd, uint64_t size, std::string& buffer) {
  const size_t expected = static_cast<size_t>(size);
  if (buffer.size() < expected) buffer.resize(expected);
  size_t got = 0;
  ssize_t n = 0;
  while (got < expected && (n = readSome(fd, buffer.data() + got, expected - got)) > 0) {
    got += static_cast<size_t>(n);
  }
  char extra = 0;
  if (n >= 0 && got == expected) n = readSome(fd, &extra, 1);
  if (n < 0) return std::nullopt;
  if (n == 0 && got == expected) return got;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (n == 0) return got;
  buffer.resize(got);
  buffer.push_back(extra);
  if (!readToEnd(fd, buffer, buffer.size())) return std::nullopt;
  return buffer.size();
}

std::optional<std::string> readOpened(int fd, uint64_t size) {
  std::string content;
  const std::optional<size_t> got = readOpenedInto(fd, size, content);
  if (!got) return std::nullopt;
  content.resize(*got);
  return content;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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

}  // namespace qx
