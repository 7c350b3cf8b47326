/*
 * Shows the run history in a dialog and acts on it through HistoryPage and the controller. reload
 * rebuilds the list from page_ and keeps the selected row by position; showSelected then fills the
 * log and sets which buttons work. Restoring asks confirm_ with the page's question and starts the
 * run on the controller. When the controller's runningChanged reports false, the list is reloaded.
 * Asking, opening a folder and choosing a save path go through the injected functions.
 */
#include "app/qt/history_dialog.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTreeWidget>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/qt/qt_main_controller.h"
#include "platform/platform.h"

namespace qx {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool saveTextFile(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = text.toUtf8();
  // A short write skips commit(), and an uncommitted QSaveFile drops its temporary file when
  // destroyed, so the target keeps its old content.
  return file.write(bytes) == bytes.size() && file.commit();
}

HistoryDialog::HistoryDialog(QtMainController& controller, Confirm confirm, OpenFolder openFolder,
                             AskSavePath askSavePath, QWidget* parent)
    : QDialog(parent),
      controller_(controller),
      confirm_(std::move(confirm)),
      openFolder_(std::move(openFolder)),
      askSavePath_(std::move(askSavePath)),
      page_(controller.historyFolder()) {
  setWindowTitle(fromUtf8(kHistoryTitle));
  list_ = new QTreeWidget;
  list_->setObjectName(QString::fromUtf8(kHistoryListName));
  QStringList captions;
  for (const std::string_view caption : kHistoryColumns) captions << fromUtf8(caption);
  list_->setHeaderLabels(captions);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  log_ = new QPlainTextEdit;
  log_->setObjectName(QString::fromUtf8(kHistoryLogName));
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  splitter_ = new QSplitter(Qt::Vertical);
  splitter_->addWidget(list_);
  splitter_->addWidget(log_);
  // The log below takes two parts of any gained height for each part the list takes.
  splitter_->setStretchFactor(1, 2);

  restore_ = new QPushButton(fromUtf8(kHistoryRestoreButton));
  openFolderButton_ = new QPushButton(fromUtf8(kHistoryOpenFolderButton));
  auto* save = new QPushButton(fromUtf8(kHistorySaveLogButton));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  buttons->addButton(restore_, QDialogButtonBox::ActionRole);
  buttons->addButton(openFolderButton_, QDialogButtonBox::ActionRole);
  buttons->addButton(save, QDialogButtonBox::ActionRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter_, 1);
  layout->addWidget(buttons);

  connect(list_, &QTreeWidget::itemSelectionChanged, this, &HistoryDialog::showSelected);
  connect(restore_, &QPushButton::clicked, this, &HistoryDialog::restoreSelected);
  connect(openFolderButton_, &QPushButton::clicked, this, [this] {
    const std::string folder = page_.folder(selectedRow());
    // An empty folder from the page opens nothing.
    if (!folder.empty()) openFolder_(folder);
  });
  connect(save, &QPushButton::clicked, this, &HistoryDialog::saveLog);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A restore ends on the controller's worker: the run is then shown restored.
  connect(&controller_, &QtMainController::runningChanged, this, [this](bool running) {
    // Any run of the controller ending also lands here, so the list refreshes after runs started
    // from the main window too.
    if (!running) reload();
  });
  resize(900, 600);
  reload();
}

void HistoryDialog::reload() {
  // Read before clearing, since clear() also drops the selection.
  const int selected = selectedRow();
  page_.reload();
  list_->clear();
  for (int row = 0; row < static_cast<int>(page_.runs().size()); ++row) {
    QStringList texts;
    for (const std::string& text : page_.columns(row)) texts << QString::fromStdString(text);
    new QTreeWidgetItem(list_, texts);
  }
  if (page_.runs().empty()) {
    log_->setPlainText(QString::fromStdString(page_.emptyText()));
  } else {
    // The selection is kept by position, not by run. With rows 0–4 and row 2 selected, row 2 stays
    // selected after a reload; a remembered row past the new end, or none, falls back to row 0.
    const int keep = selected >= 0 && selected < list_->topLevelItemCount() ? selected : 0;
    list_->setCurrentItem(list_->topLevelItem(keep));
  }
  // With an empty history no row is selected, so the empty text set above stays in the log.
  showSelected();
}

int HistoryDialog::selectedRow() const {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  // Gives -1 when nothing is selected; the list is flat, so the top-level index is the row.
  return items.isEmpty() ? -1 : list_->indexOfTopLevelItem(items.front());
}

void HistoryDialog::showSelected() {
  const int row = selectedRow();
  if (row >= 0) log_->setPlainText(QString::fromStdString(page_.log(row)));
  // Restore stays off while the controller is running anything, even for a row the page allows.
  restore_->setEnabled(page_.canRestore(row) && !controller_.running());
  openFolderButton_->setEnabled(row >= 0);
}

void HistoryDialog::restoreSelected() {
  const int row = selectedRow();
  const std::optional<std::string> question = page_.restoreQuestion(row);
  // A row the page gives no question for, or a "no" answer, does nothing.
  if (!question || !confirm_(this, QString::fromStdString(*question))) return;
  if (const HistoryEntry* run = page_.run(row)) controller_.startRestoreRun(*run);
  // Called again so the buttons follow the controller's state after the start.
  showSelected();
}

void HistoryDialog::saveLog() {
  const std::optional<QString> path = askSavePath_(this);
  if (!path) return;
  // Saves the text shown in the log box.
  if (!saveTextFile(*path, log_->toPlainText())) {
    QMessageBox::warning(
        this, fromUtf8(kHistoryTitle),
        QString::fromStdString(saveLogFailedText(QDir::toNativeSeparators(*path).toStdString())));
  }
}

}  // namespace qx
