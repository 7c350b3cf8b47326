// Texts the Win32 window derives from what the controller holds: a result
// row's path as the list shows it, and how a line of a file's changes shows.
#ifndef QX_APP_WIN32_VIEW_TEXT_H_
#define QX_APP_WIN32_VIEW_TEXT_H_

#include <string>
#include <string_view>

namespace qx::win32 {

// `path` relative to the folder `base` when it lies below it ("Envir\a.txt"
// for "D:\服务端\Envir\a.txt" below "D:\服务端" or "D:\服务端\"), else `path`
// whole: the folder itself, a path elsewhere, or an empty base. Either slash
// separates.
std::wstring relativePath(std::wstring_view base, std::wstring_view path);

// What a line of a unified diff (see RowChanges::diff) is, by its first
// characters, so that the changes view can colour it.
enum class DiffLine {
  kContext,  // a line both versions have, or a message in place of a diff
  kHeader,   // "--- " or "+++ ": the two versions' names
  kHunk,     // "@@": where the lines below stand
  kRemoved,  // "-": only in the old version
  kAdded,    // "+": only in the new version
  kNote,     // "\": a remark on the line above (no line end)
};
DiffLine diffLineKind(std::string_view line);

}  // namespace qx::win32

#endif  // QX_APP_WIN32_VIEW_TEXT_H_
