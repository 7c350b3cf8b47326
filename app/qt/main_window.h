// The main window "窗口" on Qt: a thin view over the controller.
//
// One widget per row of the form's table (app/form.h), of the class its kind
// calls for, keeping the form's name as its objectName ("编辑框1", "按钮1",
// "超级列表框1", ...). Layouts place them: the window opens at the form's size
// and may be made smaller down to what keeps every control usable, or larger,
// the directory box and the result list taking the width, the list and the
// log the height. Every click is handed to the controller, and every change
// the controller announces is shown; the window holds no state of its own
// beyond what its controls display. The controller decides which commands
// can act and which question comes before one; the window asks it.
#ifndef QX_APP_QT_MAIN_WINDOW_H_
#define QX_APP_QT_MAIN_WINDOW_H_

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/form.h"
#include "app/core/main_controller.h"
#include "app/qt/open_file.h"

class QMenu;
class QPushButton;
class QSplitter;

namespace qx {

class QtMainController;

// Asks for the directory to convert, starting at `start`: the picked folder's
// path, or nullopt when the user cancelled.
using FolderPicker = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

// The folder dialog "替换目录": folders only, with a box to type a path in.
std::optional<QString> askForFolder(QWidget* parent, const QString& start);

// The object name of the page "说明"'s table of what each command becomes.
inline constexpr char kMappingsTableName[] = "命令对照";

// Asks the user a yes-or-no question; true for yes.
using Confirmer = std::function<bool(QWidget* parent, const QString& question)>;

// A question box with "是" and "否", "否" the default.
bool askToConfirm(QWidget* parent, const QString& question);

// Opens a folder in the desktop's file manager; false when it could not.
using FolderOpener = std::function<bool(const std::string& nativePath)>;
// Asks for the file a log is saved to; nullopt when the user cancelled.
using SavePathAsker = std::function<std::optional<QString>(QWidget* parent)>;
std::optional<QString> askSavePath(QWidget* parent);

// The object names of the controls the window adds to the form's: the
// splitter between the pages and the log, the buttons "记录" and "保存日志".
inline constexpr char kLogSplitterName[] = "日志分隔";
inline constexpr char kHistoryButtonName[] = "记录按钮";
inline constexpr char kSaveLogButtonName[] = "保存日志按钮";

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QtMainController& controller, FolderPicker picker = askForFolder,
                      Confirmer confirm = askToConfirm, QWidget* parent = nullptr,
                      FolderOpener openFolder = openInFileManager,
                      SavePathAsker askSavePath = qx::askSavePath);

  // Opens the dialog "记录" over the window, until it is closed.
  void showHistory();

  // Every selected row, in the list's order.
  std::vector<int> selectedRows() const;
  // Opens the changes view of the row; nothing without a row.
  void showChanges(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Asks the controller's question first, if any; the window closes now or
  // once the task under way has ended.
  void closeEvent(QCloseEvent* event) override;
  // The folder box's text in red when the folder is not there (directoryInError).
  void showDirectoryState();
  // A folder dragged from a file manager: the controller says whether it is
  // taken (MainController::folderOfDrop) and takes it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The widget of a control, of the Qt class its kind calls for.
  template <form::ControlId id>
  auto* widget() const;

  void buildControls();
  void buildLayouts();
  void fillControls();
  void fillNotes();
  void buildMenu();
  void connectController();

  void chooseDirectory();
  // A button or an entry of the list's menu: the controller's question
  // first, if any, then the command on the selected rows.
  void run(WindowCommand command);
  // The changes view of a command's result, if it gave any.
  void openChanges(const std::optional<RowChanges>& changes);
  void showListMenu(const QPoint& pos);
  void showDirectory();
  void showRow(int index);
  void appendLog(const QString& line, int kind);
  void showRunning(bool running);
  void showProgress();
  // The dialect counts beside the dialect box, red when they point elsewhere.
  void showDialectCounts();

  QtMainController& controller_;
  FolderPicker picker_;
  Confirmer confirm_;
  FolderOpener openFolder_;
  SavePathAsker askSavePath_;
  QSplitter* splitter_ = nullptr;
  QPushButton* historyButton_ = nullptr;
  QPushButton* saveLogButton_ = nullptr;

  // The controls, indexed by form::indexOf(ControlId).
  QWidget* widgets_[form::kControlCount] = {};
  QWidget* replacePage_ = nullptr;
  QWidget* notesPage_ = nullptr;
  // Its actions are kListCommands', in their order.
  QMenu* listMenu_ = nullptr;
};

}  // namespace qx

#endif  // QX_APP_QT_MAIN_WINDOW_H_
