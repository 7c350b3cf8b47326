/*
 * Scans a script's text line by line for target-dialect configuration commands whose first
 * argument is a full Windows path. Each path found carries its line index and a name relative to
 * the script's folder. Lines whose index the converter already reported are skipped, so a caller
 * can append this list to the converter's own without duplicates.
 */
#include "run/target_config_paths.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace qx {
namespace {

// A drive letter, a colon and a backslash ("D:\"), or a leading double backslash for a share; a
// bare "D:" or a forward slash does not count.
bool isFullPath(std::string_view path) {
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  return drive || path.starts_with("\\\\");
}

// The path a target configuration item command on line names, if any.
std::optional<ResolvedConfigPath> pathOnLine(std::string_view line) {
  static const Text kKeywords[] = {"ReadConfigFileItem ", "WriteConfigFileItem "};
  for (const Text& keyword : kKeywords) {
    const std::optional<Command> command = parseCommand(line, keyword);
    // Only a prefix ending in exactly "QX" marks a line already in the target dialect.
    if (!command || !command->prefix.ends_with("QX")) continue;
    std::optional<ResolvedConfigPath> found;
    // Only the first argument (k == 0) is taken, and one holding "<$" is left out.
    command->args.forEach([&](size_t k, std::string_view arg) {
      if (k != 0 || !isFullPath(arg) || findText(arg, "<$", Case::kExact) != -1) return;
      // The access comes from the keyword's first letter: "R" for the read command, else write.
      const ConfigAccess access = keyword[0] == 'R' ? ConfigAccess::kRead : ConfigAccess::kWrite;
      found = ResolvedConfigPath{0, {}, Text(arg), access};
    });
    // The first keyword that parses decides the line, even when its argument does not qualify, so
    // the other keyword is not tried.
    return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ResolvedConfigPath> targetConfigPaths(std::string_view text, const Text& filePath,
                                                  std::span<const ResolvedConfigPath> written) {
  // Line indices the converter already reported are skipped, so those commands are not found
  // twice.
  std::set<size_t> skip;
  for (const ResolvedConfigPath& path : written) skip.insert(path.line);
  std::vector<ResolvedConfigPath> out;
  size_t index = 0;
  // Lines are counted from 0, one per LF; a last line without LF is still read, and text that ends
  // in LF gives no empty last line.
  for (size_t start = 0; start < text.size(); ++index) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (skip.contains(index)) continue;
    if (std::optional<ResolvedConfigPath> path = pathOnLine(line)) {
      path->line = index;
      path->name = relativeNameOf(filePath, path->path);
      out.push_back(std::move(*path));
    }
  }
  return out;
}

Text relativeNameOf(const Text& filePath, const Text& path) {
  TextArray folder = splitText(filePath, "\\");
  if (folder.empty()) return {};
  folder.pop_back();  // the script's own name
  const TextArray pieces = splitText(path, "\\");
  size_t shared = 0;
  while (shared < folder.size() && shared + 1 < pieces.size() && folder[shared] == pieces[shared]) {
    ++shared;
  }
  // With no first piece shared (another drive, or a share against a drive), there is no relative
  // name.
  if (shared == 0) return {};
  Text name;
  // The path lies in the script's folder or below it, so the name starts with ".\" instead of
  // climbing.
  if (shared == folder.size()) {
    name = ".\\";
  } else {
    for (size_t i = shared; i < folder.size(); ++i) name += "..\\";
  }
  for (size_t i = shared; i < pieces.size(); ++i) {
    if (i > shared) name += '\\';
    name += pieces[i];
  }
  return name;
}

}  // namespace qx
