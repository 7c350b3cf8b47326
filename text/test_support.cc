/*
 * Provides shared fixtures for file tests. TempDir creates a unique folder with mkdtemp and
 * deletes it recursively on destruction, first restoring write access to its subfolders.
 * writeBytes, readBytes and treeSnapshot compare file trees byte for byte. PermissionsEnforced
 * drops root's permission-bypassing capabilities on the calling thread and puts them back when it
 * is destroyed.
 */
#include "text/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer must be writable.
  std::string pattern = (fs::temp_directory_path() / "qxconvert-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission that a test may have taken away, so that removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Symlinks are skipped so chmod never follows them out of the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void writeBytes(const std::string& path, std::string_view bytes) {
  // The trunc flag replaces any existing content rather than appending to it.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A fatal assertion here returns only from writeBytes; the calling test goes on, already marked
  // failed.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // This is non-fatal: an unreadable file yields an empty string and the test continues.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> treeSnapshot(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // symlink_status records a link as a link, without following it.
    const fs::file_status status = entry.symlink_status();
    // Cutting off root's length leaves the path relative to root, so snapshots of different roots
    // can be compared.
    std::string line = entry.path().string().substr(root.size()) + " " +
                       std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_regular_file(status)) line += " " + readBytes(entry.path().string());
    entries.push_back(std::move(line));
  }
  // Directory iteration order is unspecified, so the lines are sorted to make snapshots
  // comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

#if defined(__linux__)
namespace {

// capget/capset on the calling thread only; glibc has no wrapper.
bool threadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3], bool set) {
  // Version 3 with pid 0 targets the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

// These are the capabilities that let root bypass read, write, search and ownership checks.
constexpr unsigned kOverrides =
    CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) | CAP_TO_MASK(CAP_FOWNER);

}  // namespace

PermissionsEnforced::PermissionsEnforced() {
  if (::geteuid() != 0) {
    // Nothing is changed here, so restore_ stays false and the destructor does nothing.
    active_ = true;  // permissions bind already
    return;
  }
  // The first word covers capabilities 0 to 31, which include all three overrides.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (!threadCapabilities(data, false)) return;
  savedEffective_ = data[0].effective;
  data[0].effective &= ~kOverrides;
  // If the set fails, active_ stays false and the caller skips its test.
  if (!threadCapabilities(data, true)) return;
  active_ = restore_ = true;
}

PermissionsEnforced::~PermissionsEnforced() {
  if (!restore_) return;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  // The current sets are read back so that only the effective word saved earlier is put back.
  if (!threadCapabilities(data, false)) return;
  data[0].effective = savedEffective_;
  threadCapabilities(data, true);
}
#else
// On other platforms active_ stays false, so tests that need enforced permissions skip.
PermissionsEnforced::PermissionsEnforced() = default;
PermissionsEnforced::~PermissionsEnforced() = default;
#endif

}  // namespace qx::testing
