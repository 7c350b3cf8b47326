#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/qt_main_controller.h"
#include "convert/dialect.h"
#include "platform/platform.h"

namespace qx {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QSize sizeOf(const form::Rect& r) {
  return {r.width, r.height};
}

// The form's size; the window opens at it and may only grow from it.
const QSize kFormSize = sizeOf(form::kWindow);
// The form's size of "选择夹1", against which its pages' controls grow.
const QSize kTabsSize = sizeOf(form::control(form::kTabs).place);

// A native path as the user reads it.
QString shownPath(const std::string& nativePath) {
  return QString::fromStdString(displayPath(nativePath));
}

}  // namespace

std::optional<QString> askForFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, fromUtf8(form::kFolderDialogTitle), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
#ifndef _WIN32
  // Qt's own dialog always shows the box to type a path in; the desktop's may hide it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList picked = dialog.selectedFiles();
  // A pick that is not a folder of the file system leaves the choice as it was.
  if (picked.isEmpty() || picked.first().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(picked.first());
}

MainWindow::MainWindow(QtMainController& controller, FolderPicker picker, QWidget* parent)
    : QWidget(parent), controller_(controller), picker_(std::move(picker)) {
  setObjectName(fromUtf8(form::kWindowName));
  setWindowTitle(fromUtf8(form::kTitle));

  tabs_ = add<QTabWidget>(windowPlaces_, this, form::kTabs);
  replacePage_ = new QWidget;
  notesPage_ = new QWidget;
  tabs_->addTab(replacePage_, fromUtf8(form::kTabTexts[0]));
  tabs_->addTab(notesPage_, fromUtf8(form::kTabTexts[1]));
  buildReplacePage(replacePage_);
  buildNotesPage(notesPage_);
  buildBottom();
  buildMenu();
  // A page learns its place inside the tabs only when the tabs lay it out.
  replacePage_->installEventFilter(this);
  notesPage_->installEventFilter(this);
  connectController();

  setMinimumSize(kFormSize);
  resize(kFormSize);
  move(form::kWindow.x, form::kWindow.y);
}

template <typename W>
W* MainWindow::add(std::vector<Placement>& places, QWidget* parent, std::string_view name) {
  const form::Control& control = form::control(name);
  auto* widget = new W(parent);
  widget->setObjectName(fromUtf8(name));
  if (!control.text.empty()) widget->setProperty("text", fromUtf8(control.text));
  places.push_back({widget, &control});
  return widget;
}

void MainWindow::buildReplacePage(QWidget* page) {
  auto& places = replacePlaces_;
  add<QLabel>(places, page, "标签1");

  directoryBox_ = add<QLineEdit>(places, page, "编辑框1");
  directoryBox_->setReadOnly(true);
  QPalette red = directoryBox_->palette();
  red.setColor(QPalette::Text, Qt::red);
  directoryBox_->setPalette(red);

  browseButton_ = add<QPushButton>(places, page, "按钮1");
  backupBox_ = add<QCheckBox>(places, page, "选择框1");
  add<QLabel>(places, page, "标签3");

  dialectBox_ = add<QComboBox>(places, page, "组合框1");
  for (const Dialect d : kAllDialects) dialectBox_->addItem(fromUtf8(dialectInfo(d).name));
  dialectBox_->setPlaceholderText(fromUtf8(form::kDialectPrompt));

  startButton_ = add<QPushButton>(places, page, "按钮2");

  list_ = add<QTreeWidget>(places, page, "超级列表框1");
  list_->setHeaderLabels({fromUtf8(form::kListColumns[0]), fromUtf8(form::kListColumns[1])});
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, form::kListColumnWidth);
  list_->setColumnWidth(1, form::kListColumnWidth);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->viewport()->installEventFilter(this);
}

void MainWindow::buildNotesPage(QWidget* page) {
  for (const form::NotesBox& notes : form::kNotesBoxes) {
    add<QLabel>(notesPlaces_, page, notes.label)
        ->setText(fromUtf8(dialectInfo(notes.dialect).commandsCaption));
  }
  for (const form::NotesBox& notes : form::kNotesBoxes) {
    auto* box = add<QPlainTextEdit>(notesPlaces_, page, notes.box);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setPlainText(
        fromUtf8(dialectInfo(notes.dialect).commands).replace(QStringLiteral("\r\n"), "\n"));
  }
}

void MainWindow::buildBottom() {
  logBox_ = add<QPlainTextEdit>(windowPlaces_, this, "编辑框2");
  logBox_->setReadOnly(true);
  logBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  statusLabel_ = add<QLabel>(windowPlaces_, this, "标签2");

  // Below the form's controls: what a run under way has done so far.
  progressLabel_ = add<QLabel>(windowPlaces_, this, "标签7");
  progressBar_ = add<QProgressBar>(windowPlaces_, this, "进度条1");
  progressBar_->setRange(0, 0);  // a run does not know how many files lie ahead
  progressBar_->setTextVisible(false);
  progressBar_->hide();
}

void MainWindow::buildMenu() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(fromUtf8(form::kListMenuName));
  listMenu_->addAction(fromUtf8(form::kListMenu[0]), this,
                       [this] { controller_.openFile(selectedRow()); });
  listMenu_->addAction(fromUtf8(form::kListMenu[1]), this,
                       [this] { controller_.restoreSelected(selectedRow()); });
  listMenu_->addAction(fromUtf8(form::kListMenu[2]), this, [this] { controller_.restoreAll(); });
}

void MainWindow::connectController() {
  QtMainController& c = controller_;
  dialectBox_->setCurrentIndex(c.dialect() ? static_cast<int>(*c.dialect()) : -1);
  backupBox_->setChecked(c.backup());
  showDirectory();

  connect(browseButton_, &QPushButton::clicked, this, &MainWindow::chooseDirectory);
  connect(startButton_, &QPushButton::clicked, this, [this] { controller_.startRun(); });
  connect(dialectBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    controller_.setDialect(index < 0 ? std::nullopt : std::optional(static_cast<Dialect>(index)));
  });
  connect(backupBox_, &QCheckBox::toggled, this, [this](bool on) { controller_.setBackup(on); });
  connect(list_, &QWidget::customContextMenuRequested, this, &MainWindow::showListMenu);

  connect(&c, &QtMainController::directoryChanged, this, &MainWindow::showDirectory);
  connect(&c, &QtMainController::rowsCleared, list_, &QTreeWidget::clear);
  connect(&c, &QtMainController::rowAppended, this, &MainWindow::showRow);
  connect(&c, &QtMainController::logAppended, this, &MainWindow::appendLog);
  connect(&c, &QtMainController::statusChanged, statusLabel_, &QLabel::setText);
  connect(&c, &QtMainController::runningChanged, this, &MainWindow::showRunning);
  connect(&c, &QtMainController::progressChanged, this, &MainWindow::showProgress);
}

int MainWindow::selectedRow() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(windowPlaces_, {}, size() - kFormSize);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == replacePage_ || watched == notesPage_)) {
    auto* page = static_cast<QWidget*>(watched);
    arrange(page == replacePage_ ? replacePlaces_ : notesPlaces_, page->mapTo(tabs_, QPoint()),
            tabs_->size() - kTabsSize);
  } else if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      controller_.clearStatus();
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // The selected row opens, wherever the double-click landed.
      controller_.openFile(selectedRow());
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Puts each control at its form place, less origin (where its parent lies in
// the form's frame), grown by as much as the frame is larger than the form.
void MainWindow::arrange(const std::vector<Placement>& places, QPoint origin, QSize extra) {
  for (const Placement& p : places) {
    const form::Rect r = form::arrange(*p.control, extra.width(), extra.height());
    p.widget->setGeometry(r.x - origin.x(), r.y - origin.y(), r.width, r.height);
  }
}

void MainWindow::chooseDirectory() {
  const std::optional<QString> picked = picker_(this, directoryBox_->text());
  std::optional<std::string> native;
  if (picked) native = QFile::encodeName(*picked).toStdString();
  controller_.chooseDirectory(native);
}

void MainWindow::showListMenu(const QPoint& pos) {
  listMenu_->exec(list_->viewport()->mapToGlobal(pos));
  controller_.clearStatus();
}

void MainWindow::showDirectory() {
  const std::string& directory = controller_.directory();
  directoryBox_->setText(directory.empty() ? QString() : shownPath(directory));
}

void MainWindow::showRow(int index) {
  const RunRow& row = controller_.rows().at(static_cast<size_t>(index));
  auto* item = new QTreeWidgetItem({shownPath(row.file), shownPath(row.backup)});
  item->setToolTip(0, item->text(0));
  item->setToolTip(1, item->text(1));
  list_->addTopLevelItem(item);
}

void MainWindow::appendLog(const QString& line) {
  logBox_->appendPlainText(line);
  logBox_->moveCursor(QTextCursor::End);
  logBox_->ensureCursorVisible();
}

void MainWindow::showRunning(bool running) {
  // The choices a run reads cannot change under it, and one run goes at a time.
  const std::initializer_list<QWidget*> choices = {browseButton_, startButton_, dialectBox_,
                                                   backupBox_};
  for (QWidget* control : choices) control->setEnabled(!running);
  progressBar_->setVisible(running);
}

void MainWindow::showProgress() {
  const RunProgress& p = controller_.progress();
  progressLabel_->setText(fromUtf8(form::progressText(p.filesVisited, p.filesConverted)));
}

}  // namespace qx
