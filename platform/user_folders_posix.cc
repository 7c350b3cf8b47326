// POSIX side of the user's folders: the XDG base directories, mkdir, readdir.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/user_folders.h"

namespace qx {

namespace {

// The value of an environment variable, or empty when unset.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::optional<std::string> runHistoryFolder() {
  const std::string chosen = environment(kHistoryFolderVariable);
  if (!chosen.empty()) return absolutePath(chosen);
  // The XDG rules ignore a relative value: it would name a different folder
  // from each current directory.
  std::string state = environment("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') {
    const std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') return std::nullopt;
    state = home + "/.local/state";
  }
  return absolutePath(state + "/qxconvert/runs");
}

NewFolder makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return NewFolder::kMade;
  return errno == EEXIST ? NewFolder::kExists : NewFolder::kFailed;
}

bool makeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = parentFolder(path);
  if (!parent.empty() && parent != path && !makeFolders(parent)) return false;
  // Made by another process in between counts as made.
  return makeFolder(path) != NewFolder::kFailed && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool removeEmptyFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace qx
