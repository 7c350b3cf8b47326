// The main window "窗口" on Qt: a thin view over the controller.
//
// One widget per row of the form's table (app/form.h), of the class its kind
// calls for, keeping the form's name as its objectName ("编辑框1", "按钮1",
// "超级列表框1", ...). They open at the form's places and sizes; when the
// window is made larger, the tabs, the result list, the command boxes and the
// log grow with it. Every click is handed to the controller, and every change
// the controller announces is shown; the window holds no state of its own
// beyond what its controls display.
#ifndef QX_APP_MAIN_WINDOW_H_
#define QX_APP_MAIN_WINDOW_H_

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/form.h"

class QMenu;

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
  // The widget of a control, of the Qt class its kind calls for.
  template <form::ControlId id>
  auto* widget() const;

  void buildControls();
  void fillControls();
  void buildMenu();
  void connectController();
  void arrange(form::Page page, QPoint origin, QSize extra);

  void chooseDirectory();
  void showListMenu(const QPoint& pos);
  void showDirectory();
  void showRow(int index);
  void appendLog(const QString& line);
  void showRunning(bool running);
  void showProgress();

  QtMainController& controller_;
  FolderPicker picker_;

  // The controls, indexed by form::indexOf(ControlId).
  QWidget* widgets_[form::kControlCount] = {};
  QWidget* replacePage_ = nullptr;
  QWidget* notesPage_ = nullptr;
  QMenu* listMenu_ = nullptr;
};

}  // namespace qx

#endif  // QX_APP_MAIN_WINDOW_H_
