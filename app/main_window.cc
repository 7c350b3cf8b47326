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
#include <algorithm>

#include "app/main_controller.h"
#include "run/keywords.h"
#include "text/platform.h"

namespace qx {

namespace {

// The form's size; the window opens at it and may only grow from it.
constexpr QSize kFormSize(858, 626);
constexpr QPoint kFormPlace(50, 50);
// The form's size of "选择夹1", against which its pages' controls grow.
constexpr QSize kTabsSize(824, 431);

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A native path as the user reads it.
QString shownPath(const std::string& nativePath) {
  return QString::fromStdString(displayPath(nativePath));
}

}  // namespace

std::optional<QString> askForFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, QStringLiteral("替换目录"), start);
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

MainWindow::MainWindow(MainController& controller, FolderPicker picker, QWidget* parent)
    : QWidget(parent), controller_(controller), picker_(std::move(picker)) {
  setObjectName(QStringLiteral("窗口"));
  setWindowTitle(QStringLiteral("QX脚本替换 V1.3.4"));

  tabs_ = add<QTabWidget>(windowPlaces_, this, "选择夹1", {8, 16, 824, 431}, kWiden | kHeighten);
  replacePage_ = new QWidget;
  notesPage_ = new QWidget;
  tabs_->addTab(replacePage_, QStringLiteral("目录替换"));
  tabs_->addTab(notesPage_, QStringLiteral("说明"));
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
  move(kFormPlace);
}

template <typename W>
W* MainWindow::add(std::vector<Placement>& places, QWidget* parent, const char* name, QRect rect,
                   unsigned grow) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromUtf8(name));
  places.push_back({widget, rect, grow});
  return widget;
}

void MainWindow::buildReplacePage(QWidget* page) {
  auto& places = replacePlaces_;
  add<QLabel>(places, page, "标签1", {19, 48, 53, 24})->setText(QStringLiteral("替换目录："));

  directoryBox_ = add<QLineEdit>(places, page, "编辑框1", {80, 48, 432, 24});
  directoryBox_->setReadOnly(true);
  QPalette red = directoryBox_->palette();
  red.setColor(QPalette::Text, Qt::red);
  directoryBox_->setPalette(red);

  browseButton_ = add<QPushButton>(places, page, "按钮1", {520, 48, 80, 24});
  browseButton_->setText(QStringLiteral("浏览..."));

  backupBox_ = add<QCheckBox>(places, page, "选择框1", {80, 88, 104, 24});
  backupBox_->setText(QStringLiteral("备份文件(.bak)"));

  add<QLabel>(places, page, "标签3", {195, 88, 56, 22})->setText(QStringLiteral("脚本类型："));

  dialectBox_ = add<QComboBox>(places, page, "组合框1", {251, 88, 96, 20});
  for (Dialect d : {Dialect::kEsp, Dialect::kJixian, Dialect::kGt}) {
    dialectBox_->addItem(fromUtf8(dialectName(d)));
  }
  dialectBox_->setPlaceholderText(QStringLiteral("请选择"));

  startButton_ = add<QPushButton>(places, page, "按钮2", {358, 84, 74, 28});
  startButton_->setText(QStringLiteral("替换"));

  list_ = add<QTreeWidget>(places, page, "超级列表框1", {8, 136, 808, 290}, kWiden | kHeighten);
  list_->setHeaderLabels({QStringLiteral("文件路径"), QStringLiteral("备份路径")});
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, 400);
  list_->setColumnWidth(1, 400);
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
  struct Column {
    const char* label;
    const char* box;
    int x;
    const char* caption;
    Dialect dialect;
  };
  // In the form's order: ESP, then GT, then 极限.
  const Column columns[] = {
      {"标签4", "编辑框3", 8, "支持转换的 ESP 命令：", Dialect::kEsp},
      {"标签5", "编辑框4", 203, "支持转换的 GT 命令：", Dialect::kGt},
      {"标签6", "编辑框5", 399, "支持转换的 极限 命令：", Dialect::kJixian},
  };
  for (const Column& c : columns) {
    add<QLabel>(notesPlaces_, page, c.label, {c.x, 32, 184, 24})
        ->setText(QString::fromUtf8(c.caption));
    auto* box = add<QPlainTextEdit>(notesPlaces_, page, c.box, {c.x, 56, 184, 360}, kHeighten);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setPlainText(fromUtf8(supportedCommands(c.dialect)).replace(QStringLiteral("\r\n"), "\n"));
  }
}

void MainWindow::buildBottom() {
  logBox_ = add<QPlainTextEdit>(windowPlaces_, this, "编辑框2", {8, 449, 824, 93},
                                kWiden | kFollowBottom);
  logBox_->setReadOnly(true);
  logBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  statusLabel_ =
      add<QLabel>(windowPlaces_, this, "标签2", {11, 546, 823, 19}, kWiden | kFollowBottom);

  // Below the form's controls: what a run under way has done so far.
  progressLabel_ = add<QLabel>(windowPlaces_, this, "标签7", {11, 568, 600, 19}, kFollowBottom);
  progressBar_ =
      add<QProgressBar>(windowPlaces_, this, "进度条1", {620, 570, 212, 16}, kFollowBottom);
  progressBar_->setRange(0, 0);  // a run does not know how many files lie ahead
  progressBar_->setTextVisible(false);
  progressBar_->hide();
}

void MainWindow::buildMenu() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("超级列表框"));
  listMenu_->addAction(QStringLiteral("打开选中文件"), this,
                       [this] { controller_.openFile(selectedRow()); });
  listMenu_->addAction(QStringLiteral("恢复选中备份"), this,
                       [this] { controller_.restoreSelected(selectedRow()); });
  listMenu_->addAction(QStringLiteral("恢复所有备份"), this, [this] { controller_.restoreAll(); });
}

void MainWindow::connectController() {
  MainController& c = controller_;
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

  connect(&c, &MainController::directoryChanged, this, &MainWindow::showDirectory);
  connect(&c, &MainController::rowsCleared, list_, &QTreeWidget::clear);
  connect(&c, &MainController::rowAppended, this, &MainWindow::showRow);
  connect(&c, &MainController::logAppended, this, &MainWindow::appendLog);
  connect(&c, &MainController::statusChanged, statusLabel_, &QLabel::setText);
  connect(&c, &MainController::runningChanged, this, &MainWindow::showRunning);
  connect(&c, &MainController::progressChanged, this, &MainWindow::showProgress);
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
  const int dw = std::max(0, extra.width());
  const int dh = std::max(0, extra.height());
  for (const Placement& p : places) {
    QRect r = p.rect.translated(-origin);
    if (p.grow & kWiden) r.setWidth(r.width() + dw);
    if (p.grow & kHeighten) r.setHeight(r.height() + dh);
    if (p.grow & kFollowBottom) r.translate(0, dh);
    p.widget->setGeometry(r);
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
  progressLabel_->setText(
      QStringLiteral("已检查 %1 个脚本，已转换 %2 个").arg(p.filesVisited).arg(p.filesConverted));
}

}  // namespace qx
