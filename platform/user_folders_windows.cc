// Windows side of the user's folders: the local application data folder,
// CreateDirectoryW, FindFirstFileW, on the system paths of handles_windows.h.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/encoding_windows.h"
#include "platform/handles_windows.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace qx {

namespace {

// The value of an environment variable as a native path, or empty when unset
// or when it has no native form.
std::string environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || *value == L'\0') return {};
  return wideToGbk(value).value_or(std::string());
}

}  // namespace

std::optional<std::string> runHistoryFolder() {
  const std::string chosen = environment(L"QXCONVERT_HISTORY_DIR");
  if (!chosen.empty()) return absolutePath(chosen);
  const std::string local = environment(L"LOCALAPPDATA");
  if (local.empty()) return std::nullopt;
  return absolutePath(local + "\\qxconvert\\runs");
}

NewFolder makeFolder(const std::string& path) {
  const auto system = systemPath(path);
  if (!system) return NewFolder::kFailed;
  if (CreateDirectoryW(system->c_str(), nullptr)) return NewFolder::kMade;
  return GetLastError() == ERROR_ALREADY_EXISTS ? NewFolder::kExists : NewFolder::kFailed;
}

bool makeFolders(const std::string& path) {
  const auto system = systemPath(path);
  if (!system) return false;
  const DWORD attributes = attributesOf(*system);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = parentFolder(path);
  if (!parent.empty() && parent != path && !makeFolders(parent)) return false;
  makeFolder(path);
  const DWORD made = attributesOf(*system);
  return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  const auto system = systemPath(path);
  if (!system) return names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((*system + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A name with no native form is none of the program's own.
    if (auto native = wideToGbk(name)) names.push_back(std::move(*native));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

bool removeEmptyFolder(const std::string& path) {
  const auto system = systemPath(path);
  return system && RemoveDirectoryW(system->c_str());
}

}  // namespace qx
