// Texts the Win32 window derives from what the controller holds: a result
// row's path as the list shows it, and whether a log line tells a failure.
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

// Whether a log line (UTF-8) tells that something could not be done: an entry
// a run left as it is, a run cut short, no Envir folder, a backup that could
// not be restored. Warnings and other lines are not failures.
bool isFailureLine(std::string_view line);

}  // namespace qx::win32

#endif  // QX_APP_WIN32_VIEW_TEXT_H_
