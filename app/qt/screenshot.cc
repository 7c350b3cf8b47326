// qxconvert-gui-screenshot: saves a picture of the window, for review.
//
//   qxconvert-gui-screenshot [--page N] [--run DIR --dialect ID [--changes ROW]] FILE.png
//
// --run converts DIR in place, as the window's "替换" does (backups on), and
// takes the picture when the run has ended: use a copy of a tree. --changes
// then takes the picture of the changes view of that row (0 for the first).
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/form.h"
#include "app/qt/changes_view.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_main_controller.h"
#include "app/qt/translations.h"
#include "convert/dialect.h"

namespace {

// The window's widgets are looked up by the name the form gives each control, so this turns that
// name into the QString that findChild matches.
QString named(qx::form::ControlId id) {
  const std::string_view name = qx::form::control(id).name;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Every dialect's name as the command line gives it, as "a, b or c".
QString dialectIds() {
  // For three dialects a, b and c: i = 0 adds nothing, i = 1 adds ", ", and i = 2 (the last) adds
  // " or ", giving "a, b or c"; a single dialect gives just its id.
  QString ids;
  for (std::size_t i = 0; i < std::size(qx::kAllDialects); ++i) {
    if (i > 0) ids += i + 1 == std::size(qx::kAllDialects) ? " or " : ", ";
    const std::string_view id = qx::dialectInfo(qx::kAllDialects[i]).id;
    ids += QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  }
  return ids;
}

bool save(QWidget& widget, const QString& file) {
  // Lets pending layout and paint events run first, so the grab shows the widget as it now is.
  QApplication::processEvents();
  if (widget.grab().save(file, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  return false;
}

}  // namespace

// Exits 0 when the picture is written, 1 when the file cannot be written, and 2 for a bad command
// line.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Fusion is a fixed Qt style, so the picture does not follow the desktop's theme.
  QApplication::setStyle(QStringLiteral("Fusion"));
  qx::installQtTranslations();

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the PNG file to write"));
  const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("tab page to show (0 or 1)"),
                                QStringLiteral("N"), QStringLiteral("0"));
  const QCommandLineOption run(QStringLiteral("run"), QStringLiteral("convert DIR in place first"),
                               QStringLiteral("DIR"));
  const QCommandLineOption dialect(QStringLiteral("dialect"),
                                   dialectIds() + QStringLiteral(", for --run"),
                                   QStringLiteral("ID"));
  const QCommandLineOption changes(QStringLiteral("changes"),
                                   QStringLiteral("after --run, picture the changes of row ROW"),
                                   QStringLiteral("ROW"));
  parser.addOptions({page, run, dialect, changes});
  parser.process(app);
  // showHelp prints the usage and ends the program with status 2.
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);
  const QString file = parser.positionalArguments().first();

  // The opener reports success without opening anything, and the folder dialog never returns a
  // folder, so nothing here waits on the user.
  qx::QtMainController controller([](const std::string&) { return true; });
  qx::MainWindow window(controller, [](QWidget*, const QString&) { return std::nullopt; });
  // A --page value that is not a number reads as 0, the first tab.
  window.findChild<QTabWidget*>(named(qx::form::ControlId::kTabs))
      ->setCurrentIndex(parser.value(page).toInt());
  window.show();

  if (parser.isSet(run)) {
    const auto id = qx::dialectFromId(parser.value(dialect).toStdString());
    if (!id) {
      std::fprintf(stderr, "--dialect must be %s\n", qPrintable(dialectIds()));
      return 2;
    }
    // The box's index is taken as the dialect's number.
    window.findChild<QComboBox*>(named(qx::form::ControlId::kDialectBox))
        ->setCurrentIndex(static_cast<int>(*id));
    // Back to the native path's bytes, the form the controller takes paths in.
    controller.chooseDirectory(QFile::encodeName(parser.value(run)).toStdString());
    QEventLoop loop;
    // Connected before the run starts, so its end is not missed; the loop ends on the first report
    // that the run is no longer running.
    QObject::connect(&controller, &qx::QtMainController::runningChanged, &loop,
                     [&loop](bool running) {
                       if (!running) loop.quit();
                     });
    controller.startRun();
    loop.exec();
  }
  if (parser.isSet(changes)) {
    window.showChanges(parser.value(changes).toInt());
    // No dialog when showChanges had no such row, e.g. --changes without --run.
    auto* view = window.findChild<QDialog*>(QString::fromUtf8(qx::kChangesViewName));
    if (!view) {
      std::fprintf(stderr, "no row %s\n", qPrintable(parser.value(changes)));
      return 2;
    }
    return save(*view, file) ? 0 : 1;
  }
  return save(window, file) ? 0 : 1;
}
