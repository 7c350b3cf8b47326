// Qt's own texts (the buttons of its message boxes and dialogs) in Chinese,
// like the rest of the window, whatever language the system is set to.
#ifndef QX_APP_QT_TRANSLATIONS_H_
#define QX_APP_QT_TRANSLATIONS_H_

namespace qx {

// Installs Qt's Chinese translation (qtbase_zh_CN, from the system's Qt
// translations) in the application, once; false when it is not found, the
// texts then staying Qt's English ones. Call after the QApplication is made.
bool installQtTranslations();

}  // namespace qx

#endif  // QX_APP_QT_TRANSLATIONS_H_
