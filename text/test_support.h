// Helpers for tests: a temporary folder that removes itself, and small file helpers.
#ifndef QX_TEXT_TEST_SUPPORT_H_
#define QX_TEXT_TEST_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace qx::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away. Never under the source tree.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes bytes to path, creating the parent folders. Fails the test on error.
void writeBytes(const std::string& path, std::string_view bytes);
// The bytes of a file; fails the test when it cannot be read.
std::string readBytes(const std::string& path);

// One line per entry below root, sorted: its relative path, kind and
// permission bits, and for a regular file its bytes. Two equal snapshots mean
// that nothing was created, removed or changed.
std::vector<std::string> treeSnapshot(const std::string& root);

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

}  // namespace qx::testing

#endif  // QX_TEXT_TEST_SUPPORT_H_
