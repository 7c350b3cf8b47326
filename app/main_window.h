// The main window "窗口" on Qt: a thin view over the controller.
//
// The controls keep the names of the form (app/form.h) as their objectName
// ("编辑框1", "按钮1", "超级列表框1", ...) and open at the form's places and
// sizes; when the window is made larger, the tabs, the result list, the command
// boxes and the log grow with it. Every click is handed to the controller, and
// every change the controller announces is shown; the window holds no state of
// its own beyond what its controls display.
#ifndef QX_APP_MAIN_WINDOW_H_
#define QX_APP_MAIN_WINDOW_H_

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace qx {

class QtMainController;

// Asks for the directory to convert, starting at `start`: the picked folder's
// path, or nullopt when the user cancelled.
using FolderPicker = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

// The folder dialog "替换目录": folders only, with a box to type a path in.
std::optional<QString> askForFolder(QWidget* parent, const QString& start);

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QtMainController& controller, FolderPicker picker = askForFolder,
                      QWidget* parent = nullptr);

  // The selected row of "超级列表框1", or -1 when none is.
  int selectedRow() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placement {
    QWidget* widget;
    const form::Control* control;
  };

  void buildReplacePage(QWidget* page);
  void buildNotesPage(QWidget* page);
  void buildBottom();
  void buildMenu();
  void connectController();
  template <typename W>
  W* add(std::vector<Placement>& places, QWidget* parent, std::string_view name);
  void arrange(const std::vector<Placement>& places, QPoint origin, QSize extra);

  void chooseDirectory();
  void showListMenu(const QPoint& pos);
  void showDirectory();
  void showRow(int index);
  void appendLog(const QString& line);
  void showRunning(bool running);
  void showProgress();

  QtMainController& controller_;
  FolderPicker picker_;

  QTabWidget* tabs_ = nullptr;
  QWidget* replacePage_ = nullptr;
  QWidget* notesPage_ = nullptr;
  QLineEdit* directoryBox_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QComboBox* dialectBox_ = nullptr;
  QCheckBox* backupBox_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* logBox_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QMenu* listMenu_ = nullptr;

  std::vector<Placement> windowPlaces_;
  std::vector<Placement> replacePlaces_;
  std::vector<Placement> notesPlaces_;
};

}  // namespace qx

#endif  // QX_APP_MAIN_WINDOW_H_
