/*
 * Shortens a path to its part below a base folder, and sorts unified-diff lines by their first
 * characters.
 */
#include "app/win32/view_text.h"

namespace qx::win32 {

namespace {

bool isSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring relativePath(std::wstring_view base, std::wstring_view path) {
  if (base.empty() || !path.starts_with(base)) return std::wstring(path);
  std::wstring_view rest = path.substr(base.size());
  // "D:\" ends in its slash; "D:\服务端" leaves one at the start of the rest.
  if (!isSlash(base.back())) {
    // A bare prefix match is not enough: "D:\服务端2" leaves "2", with no slash first, so the whole
    // path is kept.
    if (rest.empty() || !isSlash(rest.front())) return std::wstring(path);
    rest.remove_prefix(1);
  }
  // The folder itself leaves nothing after the prefix, so it is shown whole.
  return rest.empty() ? std::wstring(path) : std::wstring(rest);
}

DiffLine diffLineKind(std::string_view line) {
  // Headers are tested before a single '-', so "--- " is a header while "---x" falls through to
  // removed.
  if (line.starts_with("--- ") || line.starts_with("+++ ")) return DiffLine::kHeader;
  if (line.starts_with("@@")) return DiffLine::kHunk;
  if (line.starts_with('-')) return DiffLine::kRemoved;
  if (line.starts_with('+')) return DiffLine::kAdded;
  if (line.starts_with('\\')) return DiffLine::kNote;
  return DiffLine::kContext;
}

}  // namespace qx::win32
