// Showing a converted file to the user in a text editor.
#ifndef QX_APP_QT_OPEN_FILE_H_
#define QX_APP_QT_OPEN_FILE_H_

#include <QUrl>
#include <string>

namespace qx {

// Starts the editor on the file and does not wait for it: on Windows
// "notepad.exe" with the path, elsewhere the desktop's default application for
// the file. Never goes through a shell, so a path with spaces or shell
// characters opens that file and nothing else. False when nothing could be started.
bool openInEditor(const std::string& nativePath);

// Shows a folder in the desktop's file manager (on Windows Explorer), without
// waiting for it. False when nothing could be started.
bool openInFileManager(const std::string& nativePath);

// The file: URL that names exactly the file at the native path.
QUrl fileUrl(const std::string& nativePath);

}  // namespace qx

#endif  // QX_APP_QT_OPEN_FILE_H_
