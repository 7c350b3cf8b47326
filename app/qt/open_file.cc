#include "app/qt/open_file.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <string>

namespace qx {

QUrl fileUrl(const std::string& nativePath) {
  return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(nativePath)));
}

// The Qt window is built for POSIX desktops only (Windows has its own view):
// the desktop's application for the file, never through a shell.
bool openInEditor(const std::string& nativePath) {
  return QDesktopServices::openUrl(fileUrl(nativePath));
}

// A folder's URL opens the desktop's file manager on it.
bool openInFileManager(const std::string& nativePath) {
  return QDesktopServices::openUrl(fileUrl(nativePath));
}

}  // namespace qx
