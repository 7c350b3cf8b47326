#include "app/qt/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace qx {

bool installQtTranslations() {
  // One translator for the whole program; it lives as long as the application.
  static QTranslator* const translator = [] {
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral("qtbase_zh_CN"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete loaded;
      return static_cast<QTranslator*>(nullptr);
    }
    QCoreApplication::installTranslator(loaded);
    return loaded;
  }();
  return translator != nullptr;
}

}  // namespace qx
