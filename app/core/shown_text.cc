#include "app/core/shown_text.h"

#include <string>
#include <string_view>

namespace qx {

namespace {

bool isSlash(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string relativePath(std::string_view base, std::string_view path) {
  if (base.empty() || !path.starts_with(base)) return std::string(path);
  std::string_view rest = path.substr(base.size());
  // "D:\" ends in its slash; "D:\服务端" leaves one at the start of the rest.
  // A slash is one byte of UTF-8 and never part of a longer character, so
  // the cut falls between characters.
  if (!isSlash(base.back())) {
    if (rest.empty() || !isSlash(rest.front())) return std::string(path);
    rest.remove_prefix(1);
  }
  return rest.empty() ? std::string(path) : std::string(rest);
}

DiffLine diffLineKind(std::string_view line) {
  if (line.starts_with("--- ") || line.starts_with("+++ ")) return DiffLine::kHeader;
  if (line.starts_with("@@")) return DiffLine::kHunk;
  if (line.starts_with('-')) return DiffLine::kRemoved;
  if (line.starts_with('+')) return DiffLine::kAdded;
  if (line.starts_with('\\')) return DiffLine::kNote;
  return DiffLine::kContext;
}

}  // namespace qx
