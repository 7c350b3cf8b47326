// What a look at an entry or an open file tells on POSIX: the attributes and
// status the platform layer reports, and the reads and writes of open files.
// Shared by the files and the folders of the POSIX side; no other code
// includes it.
#ifndef QX_PLATFORM_ENTRIES_POSIX_H_
#define QX_PLATFORM_ENTRIES_POSIX_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qx {

// A replacement written, not yet renamed over its target: both names are
// relative to the folder open at dir (AT_FDCWD: whole paths), which must stay
// open while the replacement lives.
struct StagedFile::Impl {
  int dir = AT_FDCWD;
  std::string temp;
  std::string target;
};

// The hidden bit a name gives: it starts with "." and is neither "." nor "..".
int hiddenBitOf(std::string_view name);

// The attributes (as fileAttributes gives them) of what st describes, named name.
int attributesOf(const struct stat& st, std::string_view name);

// The attributes a listing's type gives (all but the read-only bit), or -1
// when the listing gives no type or that of a link, whose target must be looked at.
int listedAttributesOf(unsigned char type, std::string_view name);

// The status of what st describes.
FileStatus statusOf(const struct stat& st);

// Reads from fd to its end into content, whose first `got` bytes are read
// already and whose size is the room to fill first. False on a read error.
bool readToEnd(int fd, std::string& content, size_t got);

// The whole content of the open file fd, which a look a moment ago found to
// be a regular file of `size` bytes. The room that size gives is filled, then
// one read finds the end. A file of another size is looked at again before
// anything more is read: something may have replaced the one looked at (a
// FIFO, or a device behind a link), and only a regular file is read on.
std::optional<std::string> readOpened(int fd, uint64_t size);

// The same, read into `buffer`: the length of the content at its start, or
// nullopt. The buffer is grown when the content needs more room, never
// shrunk, so one buffer read into again and again is cleared (zero-filled,
// as a std::string's growth does) only as far as the largest file needs.
std::optional<size_t> readOpenedInto(int fd, uint64_t size, std::string& buffer);

// Writes all of bytes to fd, going on after a signal. False on a write error
// (errno tells it) or when the file takes no more.
bool writeAll(int fd, std::string_view bytes);

// Writes the rest of the open file `in` to `out`, in pieces: a backup of a
// large script costs no memory of its size. False on a read or write error.
bool copyContent(int in, int out);

}  // namespace qx

#endif  // QX_PLATFORM_ENTRIES_POSIX_H_
