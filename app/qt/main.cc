// qxconvert-gui: the desktop window.
#include <QApplication>

#include "app/qt/main_window.h"
#include "app/qt/open_file.h"
#include "app/qt/qt_main_controller.h"
#include "app/qt/qt_settings.h"
#include "app/qt/translations.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  qx::tuneAllocatorForRuns();
  QApplication app(argc, argv);
  // A themed look, switched on once; it changes how the controls look and nothing else.
  QApplication::setStyle(QStringLiteral("Fusion"));
  // Without the translation Qt's own buttons stay English; the window works all the same.
  qx::installQtTranslations();
  qx::QtSettings settings;
  qx::QtMainController controller(qx::openInEditor);
  // The folder, dialect and backup choice of the last session.
  controller.setSettings(&settings);
  qx::MainWindow window(controller);
  window.show();
  return QApplication::exec();
  // The controller goes after the window: it waits for a run still under way.
}
