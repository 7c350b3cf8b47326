// The dialog "记录" on Qt: a thin view over app/core's HistoryPage. The runs
// of the history in a list above, the saved log of the selected one below, a
// splitter between them; restoring a run (asked first) goes through the
// controller, opening its folder through the desktop, and 保存日志 writes the
// log shown to a file.
#ifndef QX_APP_QT_HISTORY_DIALOG_H_
#define QX_APP_QT_HISTORY_DIALOG_H_

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/history_page.h"

class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace qx {

class QtMainController;

// The object names of the dialog's list and log, for tests.
inline constexpr char kHistoryListName[] = "记录列表";
inline constexpr char kHistoryLogName[] = "记录日志";

class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  // Asks a yes-or-no question (true for yes), opens a folder, asks for the
  // file to save a log to (nullopt: cancelled).
  using Confirm = std::function<bool(QWidget* parent, const QString& question)>;
  using OpenFolder = std::function<bool(const std::string& nativePath)>;
  using AskSavePath = std::function<std::optional<QString>(QWidget* parent)>;

  HistoryDialog(QtMainController& controller, Confirm confirm, OpenFolder openFolder,
                AskSavePath askSavePath, QWidget* parent = nullptr);

  // Reads the history again and shows it, the newest run selected.
  void reload();
  int selectedRow() const;
  QSplitter* splitter() const { return splitter_; }

 private:
  void showSelected();
  void restoreSelected();
  void saveLog();

  QtMainController& controller_;
  Confirm confirm_;
  OpenFolder openFolder_;
  AskSavePath askSavePath_;
  HistoryPage page_;
  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* openFolderButton_ = nullptr;
};

// Writes text (UTF-8) to the file at path, whole or not at all; false when it could not.
bool saveTextFile(const QString& path, const QString& text);

}  // namespace qx

#endif  // QX_APP_QT_HISTORY_DIALOG_H_
