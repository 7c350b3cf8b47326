/*
 * Test helpers for native paths: a uniquely named temporary folder that deletes its whole tree
 * when destroyed, file and folder helpers that report errors through gtest, tree walks that feed
 * snapshots and file lists, and a guard that strips root's permission-bypassing capabilities. On
 * Windows each call turns a GBK path into an extended-length wide path with wide() before using
 * the wide API. On other systems the helpers map onto std::filesystem and POSIX calls. An ASSERT
 * that fails inside one of these void helpers returns only from the helper, so the calling test
 * carries on unless it checks for a fatal failure.
 */
#include "testing/test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#endif

#include <algorithm>
#include <compare>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/encoding_windows.h"
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

namespace qx::test {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// A GBK native path as the wide-character functions take it, long ones included.
std::wstring wide(const std::string& path) {
  // An empty optional means the bytes are not valid GBK; the error message shows them lossily
  // converted so it stays readable.
  auto w = gbkToWide(path);
  if (!w) throw std::runtime_error("test path is no GBK: " + gbkToUtf8Lossy(path));
  // A path already starting with two backslashes (a UNC or already prefixed path) is kept as is;
  // otherwise "C:\t" becomes "\\?\C:\t", which lifts the MAX_PATH limit.
  return w->rfind(L"\\\\", 0) == 0 ? *w : L"\\\\?\\" + *w;
}

// Deletes the contents depth-first, then the folder itself, and ignores each failure so that as
// much as possible goes.
void removeTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      // The attributes are cleared first, because DeleteFileW fails on a read-only file.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A reparse point is removed as an entry rather than walked into, so nothing outside the
      // tree is deleted.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        removeTree(child);
      } else if (!DeleteFileW(child.c_str())) {
        RemoveDirectoryW(child.c_str());  // a link to a directory
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

}  // namespace

// Tries names of the form "qxconvert-test-<pid>-<counter>" until CreateDirectoryW makes a new one;
// a name that already exists makes the call fail, and the next counter value is tried.
TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
  // The counter is shared by every TempDir in the process, so two live folders never ask for the
  // same name.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring candidate = std::wstring(temp) + L"qxconvert-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter++);
    const auto native = wideToGbk(candidate);
    if (!native) throw std::runtime_error("the temporary folder has no GBK path");
    // The GBK form is checked before the folder is created, so a folder that has no GBK path is
    // never made.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = *native;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  removeTree(wide(path_));
}

std::string TempDir::operator/(std::string_view relative) const {
  std::string native = gbk(relative);
  for (char& c : native) {
    if (c == '/') c = '\\';  // "/" is never part of a GBK character
  }
  return path_ + "\\" + native;
}

void makeDirectory(const std::string& path) {
  const std::wstring target = wide(path);
  // Create each missing folder from the top; "\\?\C:\" and its like exist.
  for (size_t slash = target.find(L'\\', 7); slash != std::wstring::npos;
       slash = target.find(L'\\', slash + 1)) {
    // Prefix by prefix: for "\\?\C:\a\b" the search from index 7 finds the backslash at 8, so
    // "\\?\C:\a" is created before the full path; failures for prefixes that already exist are
    // ignored, and the attribute check below decides the result.
    CreateDirectoryW(target.substr(0, slash).c_str(), nullptr);
  }
  CreateDirectoryW(target.c_str(), nullptr);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  ASSERT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      << "cannot create " << gbkToUtf8Lossy(path);
}

void writeBytes(const std::string& path, std::string_view bytes) {
  // Parent folders are made first, so a test can write deep paths in one call.
  makeDirectory(path.substr(0, path.rfind('\\')));
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << gbkToUtf8Lossy(path);
  DWORD written = 0;
  // An empty write is skipped, so a zero-byte file is only created or truncated by CREATE_ALWAYS.
  const bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  CloseHandle(h);
  ASSERT_TRUE(ok) << "cannot write " << gbkToUtf8Lossy(path);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(fs::path(wide(path)), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << gbkToUtf8Lossy(path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void makeReadOnly(const std::string& path) {
  const std::wstring target = wide(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), attrs | FILE_ATTRIBUTE_READONLY));
}

void removeAll(const std::string& path) {
  const std::wstring target = wide(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    removeTree(target);
  } else {
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(target.c_str())) RemoveDirectoryW(target.c_str());
  }
}

bool setAttributeBits(const std::string& path, unsigned long bits, unsigned long extra) {
  constexpr DWORD kFour = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  const std::wstring target = wide(path);
  const DWORD all = bits | extra;
  // Zero bits are passed as FILE_ATTRIBUTE_NORMAL, the value that clears all the attributes.
  if (!SetFileAttributesW(target.c_str(), all == 0 ? FILE_ATTRIBUTE_NORMAL : all)) return false;
  // Only the four bits are compared, so extra bits do not change the result; for bits = READONLY,
  // a file that reads back as READONLY|ARCHIVE gives false.
  return (GetFileAttributesW(target.c_str()) & kFour) == bits;
}

bool isLink(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string TempDir::relative(const std::string& nativePath) const {
  // With path_ "C:\T\q", the input "C:\T\q\a\b" becomes "\a\b", then "/a/b" below, then "a/b".
  std::string rest = nativePath.substr(0, path_.size()) == path_
                         ? gbkToUtf8Lossy(nativePath.substr(path_.size()))
                         : gbkToUtf8Lossy(nativePath);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return rest;
}

#else

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, which is why the writable buffer of a std::string is
  // passed.
  std::string pattern = (fs::temp_directory_path() / "qxconvert-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission that a test may have taken away, so that removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Only real directories get 0755, so that their entries can be unlinked; a symlink is skipped
    // so that its target outside the tree is left alone. Any error ends the loop, and remove_all
    // then does what it can.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::relative(const std::string& nativePath) const {
  std::string rest =
      nativePath.substr(0, path_.size()) == path_ ? nativePath.substr(path_.size()) : nativePath;
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return rest;
}

void makeDirectory(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  ASSERT_FALSE(ec) << "cannot create " << path << ": " << ec.message();
}

void writeBytes(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void makeReadOnly(const std::string& path) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Masking with ~07222 clears every write bit as well as setuid, setgid and sticky: 0644 becomes
  // 0444.
  ASSERT_EQ(::chmod(path.c_str(), st.st_mode & ~07222), 0) << path;
}

#endif

std::string nativePath(std::string_view utf8) {
  const auto native = pathFromArgument(std::string(utf8));
  // On failure the test is marked failed but goes on with an empty path.
  EXPECT_TRUE(native.has_value()) << utf8;
  return native.value_or(std::string());
}

void copyTree(const std::string& from, const std::string& to) {
  makeDirectory(to);
  DirectorySearch search;
  const std::string pattern = from + kPathSeparator + "*.*";
  // The mask asks for folders as well as files, so subfolders come back and are copied by
  // recursion.
  const int mask = kAttrDirectory | kAttrArchive | kAttrNormal;
  for (std::string name = search.findFile(pattern, mask); !name.empty();
       name = search.findFile("", mask)) {
    if (name == "." || name == "..") continue;
    const std::string source = from + kPathSeparator + name;
    const std::string target = to + kPathSeparator + name;
    if (fileAttributes(source) & kAttrDirectory) {
      copyTree(source, target);
    } else {
      ASSERT_TRUE(copyFile(source, target)) << source;
    }
  }
}

namespace {

// Calls visit(relative path, attributes) for every entry below root, folders
// before what they hold; names as the file system gives them.
template <typename Visit>
void walkTree(const std::string& root, const std::string& relative, Visit& visit) {
  DirectorySearch search;
  const std::string dir = relative.empty() ? root : root + kPathSeparator + relative;
  const int mask = kAttrDirectory | kAttrArchive | kAttrNormal;
  std::vector<std::string> names;
  // All names are gathered before any visit or recursion, so this search has finished before
  // another one starts.
  for (std::string name = search.findFile(dir + kPathSeparator + "*.*", mask); !name.empty();
       name = search.findFile("", mask)) {
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string child = relative.empty() ? name : relative + kPathSeparator + name;
    const int attrs = fileAttributes(root + kPathSeparator + child);
    visit(child, attrs);
    // A linked folder is reported but not entered, so the walk stays inside root and cannot loop;
    // an entry with -1 attributes is not entered either.
    if (attrs != -1 && (attrs & kAttrDirectory) && !isLink(root + kPathSeparator + child)) {
      walkTree(root, child, visit);
    }
  }
}

}  // namespace

std::vector<std::string> treeSnapshot(const std::string& root) {
  std::vector<std::string> entries;
  auto visit = [&](const std::string& relative, int attrs) {
    // A line looks like "sub/a.txt 32 hello": path, attribute number, " link" when it is a link,
    // then a file's bytes.
    std::string line = relative + " " + std::to_string(attrs) +
                       (isLink(root + kPathSeparator + relative) ? " link" : "");
    if (attrs != -1 && !(attrs & kAttrDirectory)) {
      line += " " + readBytes(root + kPathSeparator + relative);
    }
    entries.push_back(std::move(line));
  };
  walkTree(root, "", visit);
  // Sorting makes the result independent of the order the file system lists entries in, so two
  // snapshots can be compared with ==.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> listFiles(const std::string& root) {
  std::vector<std::string> files;
  auto visit = [&](const std::string& relative, int attrs) {
    if (attrs != -1 && !(attrs & kAttrDirectory)) files.push_back(relative);
  };
  walkTree(root, "", visit);
  std::sort(files.begin(), files.end());
  return files;
}

#if defined(__linux__)
namespace {

using Capabilities = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

// capget and capset on the calling thread only; glibc has no wrappers.
bool getCapabilities(Capabilities& data) {
  // Version 3 uses two data words; pid 0 in the header means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}
bool setCapabilities(Capabilities& data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Root needs these to bypass file read, write and search permission checks and owner-only
// operations; all three are numbered below 32, so data[0] holds them.
constexpr unsigned kOverrides =
    CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) | CAP_TO_MASK(CAP_FOWNER);

}  // namespace

PermissionsEnforced::PermissionsEnforced() {
  // A non-root user is already bound by permissions, so there is nothing to set aside and nothing
  // to restore.
  if (::geteuid() != 0) {
    active_ = true;  // permissions bind already
    return;
  }
  Capabilities data = {};
  if (!getCapabilities(data)) return;
  savedEffective_ = data[0].effective;
  // Only the effective set changes; the permitted set keeps the capabilities, which is what lets
  // the destructor raise them again.
  data[0].effective &= ~kOverrides;
  if (!setCapabilities(data)) return;
  // restore_ is set only after capset succeeds, so the destructor never writes back a mask that
  // was never changed.
  active_ = restore_ = true;
}

PermissionsEnforced::~PermissionsEnforced() {
  if (!restore_) return;
  Capabilities data = {};
  if (!getCapabilities(data)) return;
  // The saved word from the constructor goes back as a whole.
  data[0].effective = savedEffective_;
  setCapabilities(data);
}
#else
PermissionsEnforced::PermissionsEnforced() = default;
PermissionsEnforced::~PermissionsEnforced() = default;
#endif

std::vector<ListedEntry> listEntries(const std::string& dir, int mask) {
  std::vector<ListedEntry> entries;
  DirectorySearch search;
  for (std::string name = search.findFile(dir + kPathSeparator + "*.*", mask); !name.empty();
       name = search.findFile("", mask)) {
    if (name != "." && name != "..") {
      // The attributes and link flag are read right after findFile, so they belong to the name
      // just returned.
      entries.push_back(
          {name, search.entryAttributes(), search.entryIsLink() ? Link::kYes : Link::kNo});
    }
  }
  // Entries are ordered by name alone, so tests can compare results without caring about the order
  // the file system lists them in.
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace qx::test
