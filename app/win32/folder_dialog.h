// The folder dialog "替换目录" of the Win32 window.
#ifndef QX_APP_WIN32_FOLDER_DIALOG_H_
#define QX_APP_WIN32_FOLDER_DIALOG_H_

#include <windows.h>

#include <optional>
#include <string>

namespace qx {

// Asks for the directory to convert, starting at `start` (native path, may be
// empty): folders only, with a box to type a path in. The picked folder's
// native path (a drive root keeps its "\"), or nullopt when the user cancelled
// or picked something that is no folder of the file system. A folder whose
// path GBK cannot hold is refused with a message, as nothing in it could be
// converted. Needs COM initialised on the calling thread.
std::optional<std::string> askForFolder(HWND owner, const std::string& start);

}  // namespace qx

#endif  // QX_APP_WIN32_FOLDER_DIALOG_H_
