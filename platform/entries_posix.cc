// What a look at an entry or an open file tells on POSIX, shared by files and
// folders.
#include "platform/entries_posix.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The whole content of the open file fd, which a look a moment ago found to
// be a regular file of `size` bytes. The room that size gives is filled, then
// one read finds the end. A file of another size is looked at again before
// anything more is read: something may have replaced the one looked at (a
// FIFO, or a device behind a link), and only a regular file is read on.
std::optional<std::string> readOpened(int fd, uint64_t size) {
  std::string content;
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

}  // namespace qx
