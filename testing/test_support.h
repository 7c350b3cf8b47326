// Helpers for tests: a temporary folder that removes itself, and small file
// helpers that work on native paths on every system (on Windows GBK paths,
// which may be longer than 260 characters).
#ifndef QX_TESTING_TEST_SUPPORT_H_
#define QX_TESTING_TEST_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away. Never under the source tree.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path of the folder.
  const std::string& path() const { return path_; }
  // The native path of `relative`, a UTF-8 path below the folder written with
  // "/" (on Windows: GBK, with "\").
  std::string operator/(std::string_view relative) const;
  // The inverse: a native path below the folder as UTF-8 written with "/".
  std::string relative(const std::string& nativePath) const;

 private:
  std::string path_;
};

// Writes bytes to path, creating the parent folders. Fails the test on error.
void writeBytes(const std::string& path, std::string_view bytes);
// The bytes of a file; fails the test when it cannot be read.
std::string readBytes(const std::string& path);
// Creates a folder and its parents. Fails the test on error.
void makeDirectory(const std::string& path);
// Takes the write permission (on Windows: sets the read-only attribute).
void makeReadOnly(const std::string& path);
// Removes a file or a folder with everything in it, read-only entries too.
void removeAll(const std::string& path);

#ifdef _WIN32
// Sets the read-only, hidden, system and archive bits of an entry to exactly
// `bits` (with `extra` bits outside those four). False when the file system
// does not keep them: Wine, for one, keeps neither the read-only nor the
// archive bit of a directory, and always reports the archive bit of a file.
bool setAttributeBits(const std::string& path, unsigned long bits, unsigned long extra = 0);
#endif

// The native path for a UTF-8 path written in a test (on Windows: GBK).
std::string nativePath(std::string_view utf8);

// Copies a folder and everything in it; names and bytes as they are.
void copyTree(const std::string& from, const std::string& to);

// One line per entry below root, sorted: its relative path, attributes and
// whether it is a link, and for a file its bytes. Two equal snapshots mean
// that nothing was created, removed or changed.
std::vector<std::string> treeSnapshot(const std::string& root);

// The native relative paths of the files below root, sorted.
std::vector<std::string> listFiles(const std::string& root);

// True when the path itself is a symbolic link (on Windows, a reparse point).
bool isLink(const std::string& path);

// Whether a listed entry is itself a symbolic link (on Windows, a reparse point).
enum class Link { kNo, kYes };

// An entry as a directory search lists it: its attributes (-1 when its path
// leads nowhere) and whether it is a link.
struct ListedEntry {
  std::string name;
  int attributes;
  Link link;
  bool operator==(const ListedEntry&) const = default;
};
// The entries a search of dir with this attribute mask returns, "." and ".."
// left out, by name.
std::vector<ListedEntry> listEntries(const std::string& dir, int mask);
// While it lives, file permissions bind this thread even when it runs as root:
// the capabilities that let root pass them by are set aside (Linux only).
// When that cannot be done, active() is false and the caller skips its test.
class PermissionsEnforced {
 public:
  PermissionsEnforced();
  ~PermissionsEnforced();
  PermissionsEnforced(const PermissionsEnforced&) = delete;
  PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool restore_ = false;
  unsigned savedEffective_ = 0;
};

}  // namespace qx::test

#endif  // QX_TESTING_TEST_SUPPORT_H_
