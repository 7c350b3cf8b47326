#include "run/config_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace qx {
namespace {

// The folder of a server path ("D:\" for a file at a drive's root); nullopt
// for a path without a folder.
std::optional<Text> folderOf(const Text& serverPath) {
  const int64_t slash = findTextReverse(serverPath, "\\", Case::kExact);
  if (slash <= 1) return std::nullopt;
  Text folder = textLeft(serverPath, slash - 1);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return folder;
}

// The deepest folder named "Envir" (any letter case) of a script's server
// path; nullopt when there is none.
std::optional<Text> envirFolderOf(const Text& filePath) {
  const TextArray pieces = splitText(filePath, "\\");
  std::optional<size_t> envir;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i].size() == 5 && findText(pieces[i], "Envir", Case::kFold) == 1) envir = i;
  }
  if (!envir) return std::nullopt;
  Text folder;
  for (size_t i = 0; i <= *envir; ++i) {
    if (i > 0) folder += '\\';
    folder += pieces[i];
  }
  return folder;
}

bool isFile(std::optional<int> attributes) {
  return attributes && *attributes != -1 && !(*attributes & kAttrDirectory);
}

bool isFolder(std::optional<int> attributes) {
  return attributes && *attributes != -1 && (*attributes & kAttrDirectory);
}

}  // namespace

ConfigPathCheck::ConfigPathCheck(std::string root, std::optional<Text> serverDir,
                                 bool serverDirIsRoot)
    : root_(std::move(root)), serverDir_(std::move(serverDir)), serverDirIsRoot_(serverDirIsRoot) {}

std::vector<ConfigWarning> ConfigPathCheck::check(const std::string& file, const Text& filePath,
                                                  std::span<const ResolvedConfigPath> paths) {
  std::vector<ConfigWarning> warnings;
  for (const ResolvedConfigPath& path : paths) {
    if (path.mendedFrom) {
      warnings.push_back({file, path.line + 1, gbkToUtf8Lossy(path.path),
                          ConfigWarning::Kind::kFixed, std::nullopt,
                          gbkToUtf8Lossy(*path.mendedFrom)});
      continue;
    }
    if (!missing(path.path, path.access)) continue;
    const ConfigWarning::Kind kind = path.access == ConfigAccess::kRead
                                         ? ConfigWarning::Kind::kMissingFile
                                         : ConfigWarning::Kind::kMissingFolder;
    ConfigWarning warning{file, path.line + 1, gbkToUtf8Lossy(path.path), kind, std::nullopt, {}};
    const std::optional<Text>& envir = envirFolder(filePath);
    if (const auto found = envir && !path.name.empty() ? suggestion(*envir, path.name, path.access)
                                                       : std::nullopt) {
      warning.suggestion = gbkToUtf8Lossy(*found);
    }
    warnings.push_back(std::move(warning));
  }
  // The rules note their paths rule by rule; people read a script line by line.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const ConfigWarning& a, const ConfigWarning& b) { return a.line < b.line; });
  return warnings;
}

std::optional<Text> ConfigPathCheck::mend(const Text& filePath, const ResolvedConfigPath& path) {
  if (!missing(path.path, path.access)) return std::nullopt;
  const std::optional<Text>& envir = envirFolder(filePath);
  if (!envir) return std::nullopt;
  return suggestion(*envir, path.name, path.access);
}

const std::optional<Text>& ConfigPathCheck::envirFolder(const Text& filePath) {
  // Before the first script the kept answer is that of an empty path: none.
  if (envirOfPath_ != filePath) {
    envirOf_ = envirFolderOf(filePath);
    envirOfPath_ = filePath;
  }
  return envirOf_;
}

bool ConfigPathCheck::missing(const Text& serverPath, ConfigAccess access) {
  if (access == ConfigAccess::kRead) {
    const std::optional<int> attrs = attributes(serverPath);
    return attrs && !isFile(attrs);
  }
  // The server creates the file; it needs the folder.
  const std::optional<int> attrs = folderAttributes(serverPath);
  return attrs && !isFolder(attrs);
}

std::optional<int> ConfigPathCheck::folderAttributes(const Text& serverPath) {
  const std::optional<Text> folder = folderOf(serverPath);
  return folder ? attributes(*folder) : std::nullopt;
}

std::optional<std::string> ConfigPathCheck::nativePathOf(const Text& serverPath) const {
  if (!serverDir_) return nativePathOfServerPath(serverPath);
  Text rest;
  if (serverPath != *serverDir_) {
    // A prefix of whole characters, so the "\" after it is one too.
    const Text prefix = serverDirIsRoot_ ? *serverDir_ : *serverDir_ + "\\";
    if (!serverPath.starts_with(prefix)) return std::nullopt;
    rest = serverPath.substr(prefix.size());
  }
  if (rest.empty()) return root_;
  auto native = nativeFromGbk(rest);
  if (!native) return std::nullopt;
  return endsWithSeparator(root_) ? root_ + *native : root_ + kPathSeparator + *native;
}

std::optional<int> ConfigPathCheck::attributes(const Text& serverPath) {
  const auto known = attributes_.find(serverPath);
  if (known != attributes_.end()) return known->second;
  const auto native = nativePathOf(serverPath);
  const std::optional<int> attrs = native ? std::optional(fileAttributes(*native)) : std::nullopt;
  attributes_.emplace(serverPath, attrs);
  return attrs;
}

// The one path the name gives, when resolved from a folder one level below the
// script's Envir folder (its server path) in place of the script's own folder,
// that names an existing file (a read) or a path in an existing folder (a
// write). Never one of two or more.
std::optional<Text> ConfigPathCheck::suggestion(const Text& envir, const Text& name,
                                                ConfigAccess access) {
  auto [known, added] = suggestions_.try_emplace({envir, name, access});
  if (!added) return known->second;
  const std::vector<Text>& folders = foldersBelow(envir);
  if (folders.empty()) return known->second;
  // Any file name stands for a script in that folder.
  const auto usable = [&](const Text& path) {
    return access == ConfigAccess::kRead ? isFile(attributes(path))
                                         : isFolder(folderAttributes(path));
  };
  const auto resolveFrom = [&](const Text& folder) {
    return resolvePathAgainst(envir + "\\" + folder + "\\x", name);
  };
  // The name is resolved once, from a stand-in folder, and the stand-in
  // replaced by each real one: resolving is lexical and takes a folder's name
  // as one opaque piece, so this gives what resolving from each would, at a
  // fraction of the cost (an Envir folder may hold hundreds of folders). A
  // name that holds the stand-in is resolved from each folder instead.
  constexpr char kStandIn = '\x01';
  std::optional<Text> resolved;
  if (name.find(kStandIn) == Text::npos) {
    resolved = resolveFrom(Text(1, kStandIn));
    if (!resolved->starts_with(envir + "\\" + kStandIn + "\\")) {
      // Not below the stand-in (the name climbs out of it, or is not
      // relative): the same path from every folder.
      if (!resolved->empty() && usable(*resolved)) known->second = *resolved;
      return known->second;
    }
  }
  const size_t at = envir.size() + 1;
  std::set<Text> found;
  for (const Text& folder : folders) {
    const Text path = resolved ? resolved->substr(0, at) + folder + resolved->substr(at + 1)
                               : resolveFrom(folder);
    if (!path.empty() && usable(path)) found.insert(path);
    if (found.size() > 1) break;
  }
  if (found.size() == 1) known->second = *found.begin();
  return known->second;
}

// The names (GBK) of the folders directly below an Envir folder.
const std::vector<Text>& ConfigPathCheck::foldersBelow(const Text& envir) {
  auto [known, added] = foldersBelow_.try_emplace(envir);
  if (!added) return known->second;
  const auto native = nativePathOf(envir);
  if (!native) return known->second;
  const std::string dir = endsWithSeparator(*native) ? *native : *native + kPathSeparator;
  DirectorySearch search;
  for (Text name = search.findFile(dir + "*.*", kAttrMask | kAttrNormal); !name.empty();
       name = search.findFile("", kAttrMask | kAttrNormal)) {
    const int attrs = search.entryAttributes();
    if (name == "." || name == ".." || attrs == -1 || !(attrs & kAttrDirectory)) continue;
    if (auto gbkName = nativeToGbk(name)) known->second.push_back(std::move(*gbkName));
  }
  return known->second;
}

std::string warningText(const ConfigWarning& warning) {
  std::string text = displayPath(warning.file) + " 第 " + std::to_string(warning.line) + " 行: ";
  if (warning.kind == ConfigWarning::Kind::kFixed) return text + "配置文件改为 " + warning.path;
  text += "配置文件 " + warning.path;
  text += warning.kind == ConfigWarning::Kind::kMissingFile ? " 不存在" : " 的文件夹不存在";
  if (warning.suggestion) text += "，可能是 " + *warning.suggestion;
  return text;
}

}  // namespace qx
