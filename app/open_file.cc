/*
 * Turns a native path into a file URL and opens the file for editing: through Notepad on Windows,
 * elsewhere through the desktop's handler for that URL.
 */
#include "app/open_file.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>

#include "text/platform.h"

namespace qx {

QUrl fileUrl(const std::string& nativePath) {
  return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(nativePath)));
}

bool openInEditor(const std::string& nativePath) {
#ifdef _WIN32
  return runProgram({"notepad.exe", nativePath});
#else
  return QDesktopServices::openUrl(fileUrl(nativePath));
#endif
}

}  // namespace qx
