/*
 * Builds the converter's main window from the form table. Each control of form::controls() is
 * created by its kind, parented to the replace page, the notes page or the window, stored in
 * widgets_ at its form index and fetched with its Qt type through widget<id>(). The constructor
 * builds, lays out and fills the controls, adds the list menu, then connectController seeds the
 * controls from the controller and wires signals both ways. User actions go to the controller, and
 * any RowChanges it returns open a changes view. Questions, folder picks, save paths and opening
 * folders go through injected functions.
 */
#include "app/qt/main_window.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/history_page.h"
#include "app/core/shown_text.h"
#include "app/qt/changes_view.h"
#include "app/qt/history_dialog.h"
#include "app/qt/qt_main_controller.h"
#include "convert/dialect.h"
#include "platform/platform.h"

namespace qx {

namespace {

using form::ControlId;
using form::Kind;

// The Qt class of each kind of control.
template <Kind>
struct QtClass;
// Each kind maps to exactly one Qt class; a kind with no specialization fails to compile wherever
// WidgetOf or createOf names it.
template <>
struct QtClass<Kind::kTabs> {
  using type = QTabWidget;
};
template <>
struct QtClass<Kind::kLabel> {
  using type = QLabel;
};
template <>
struct QtClass<Kind::kPathBox> {
  using type = QLineEdit;
};
template <>
struct QtClass<Kind::kTextBox> {
  using type = QPlainTextEdit;
};
template <>
struct QtClass<Kind::kButton> {
  using type = QPushButton;
};
template <>
struct QtClass<Kind::kCheckBox> {
  using type = QCheckBox;
};
template <>
struct QtClass<Kind::kDropDown> {
  using type = QComboBox;
};
template <>
struct QtClass<Kind::kList> {
  using type = QTreeWidget;
};
template <>
struct QtClass<Kind::kProgressBar> {
  using type = QProgressBar;
};

// form::control(id) is evaluated at compile time here, so each id's widget type is fixed by the
// form table.
template <ControlId id>
using WidgetOf = typename QtClass<form::control(id).kind>::type;

// A new widget of the class QtClass gives `kind`, one of `kinds`.
template <Kind... kinds>
QWidget* createOf(Kind kind, QWidget* parent) {
  QWidget* made = nullptr;
  ((kind == kinds ? made = new typename QtClass<kinds>::type(parent) : made), ...);
  return made;
}

// A new widget of the class `kind` calls for, set up as every one of its kind
// is. A path box takes a path typed or pasted in as well as picked.
QWidget* createWidget(Kind kind, QWidget* parent) {
  QWidget* made =
      createOf<Kind::kTabs, Kind::kLabel, Kind::kPathBox, Kind::kTextBox, Kind::kButton,
               Kind::kCheckBox, Kind::kDropDown, Kind::kList, Kind::kProgressBar>(kind, parent);
  // Every text box of the form (the log and the notes boxes) is read-only with its vertical scroll
  // bar always shown.
  if (auto* box = qobject_cast<QPlainTextEdit*>(made)) {
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  return made;
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The form's size; the window opens at it.
const QSize kFormSize(form::kWindow.width, form::kWindow.height);

// A native path as the user reads it.
QString shownPath(const std::string& nativePath) {
  return QString::fromStdString(displayPath(nativePath));
}

}  // namespace

template <ControlId id>
auto* MainWindow::widget() const {
  // The cast is unchecked; it holds because buildControls created the entry at this index from the
  // same control's kind.
  return static_cast<WidgetOf<id>*>(widgets_[form::indexOf(id)]);
}

std::optional<QString> askForFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, fromUtf8(form::kFolderDialogTitle), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog always shows the box to type a path in; the desktop's may hide it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // A cancelled dialog returns nullopt, and the caller's choice stays as it was.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList picked = dialog.selectedFiles();
  // A pick that is not a folder of the file system leaves the choice as it was.
  if (picked.isEmpty() || picked.first().isEmpty()) return std::nullopt;
  // On Windows a pick such as C:/a/b comes back as C:\a\b.
  return QDir::toNativeSeparators(picked.first());
}

bool askToConfirm(QWidget* parent, const QString& question) {
  // No is the default button, so pressing Enter answers no.
  return QMessageBox::question(parent, QString::fromStdString(form::title()), question,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

MainWindow::MainWindow(QtMainController& controller, FolderPicker picker, Confirmer confirm,
                       QWidget* parent, FolderOpener openFolder, SavePathAsker askSavePath)
    : QWidget(parent),
      controller_(controller),
      picker_(std::move(picker)),
      confirm_(std::move(confirm)),
      openFolder_(std::move(openFolder)),
      askSavePath_(std::move(askSavePath)) {
  setObjectName(fromUtf8(form::kWindowName));
  setWindowTitle(QString::fromStdString(form::title()));

  // The order matters: the layouts need the widgets, fillNotes adds to the notes grid made by
  // buildLayouts, and connectController comes last.
  buildControls();
  buildLayouts();
  fillControls();
  fillNotes();
  buildMenu();
  connectController();

  // The layout's least size is the window's least size; the form's size applies only where it is
  // larger, and the form's position places the window.
  setMinimumSize(layout()->minimumSize());
  resize(kFormSize.expandedTo(minimumSize()));
  move(form::kWindow.x, form::kWindow.y);
}

void MainWindow::buildControls() {
  replacePage_ = new QWidget;
  notesPage_ = new QWidget;
  for (const form::Control& c : form::controls()) {
    QWidget* parent = c.page == form::Page::kReplace ? replacePage_
                      : c.page == form::Page::kNotes ? notesPage_
                                                     : this;
    QWidget* w = createWidget(c.kind, parent);
    w->setObjectName(fromUtf8(c.name));
    // The form's text goes through the generic "text" property, so one loop serves labels,
    // buttons, boxes and check boxes.
    if (!c.text.empty()) w->setProperty("text", fromUtf8(c.text));
    // The form's width is the least a button or box keeps.
    if (c.kind == Kind::kButton || c.kind == Kind::kDropDown) {
      // Takes the larger of the form's width and the widget's own hint: a form width of 80 with a
      // hint of 96 gives 96, so the text is never cut.
      w->setMinimumWidth(std::max(c.place.width, w->minimumSizeHint().width()));
    }
    widgets_[form::indexOf(c.id)] = w;
  }
  auto* tabs = widget<ControlId::kTabs>();
  // The replace page is tab 0 and the notes page tab 1, as kTabTexts lists them.
  tabs->addTab(replacePage_, fromUtf8(form::kTabTexts[0]));
  tabs->addTab(notesPage_, fromUtf8(form::kTabTexts[1]));
}

// The form's rows, left to right and top to bottom. The directory box and the
// list take the width the window gains; the list, the command boxes and the
// log its height.
void MainWindow::buildLayouts() {
  // Layouts only need QWidget*, so the untyped entry is enough here.
  const auto at = [this](ControlId id) { return widgets_[form::indexOf(id)]; };

  auto* directoryRow = new QHBoxLayout;
  directoryRow->addWidget(at(ControlId::kDirectoryLabel));
  directoryRow->addWidget(at(ControlId::kDirectoryBox), 1);
  directoryRow->addWidget(at(ControlId::kBrowseButton));
  auto* choiceRow = new QHBoxLayout;
  choiceRow->addWidget(at(ControlId::kBackupBox));
  choiceRow->addSpacing(12);
  choiceRow->addWidget(at(ControlId::kDialectLabel));
  choiceRow->addWidget(at(ControlId::kDialectBox));
  choiceRow->addSpacing(12);
  choiceRow->addWidget(at(ControlId::kStartButton));
  choiceRow->addWidget(at(ControlId::kPreviewButton));
  choiceRow->addStretch(1);
  // The path mend under the backup box, the dialect counts under the
  // dialect box: the two check boxes as wide as each other.
  auto* countsRow = new QHBoxLayout;
  countsRow->addWidget(at(ControlId::kFixPathsBox));
  countsRow->addSpacing(12);
  countsRow->addWidget(at(ControlId::kDialectCounts), 1);
  // Both check boxes take the wider hint: hints of 110 and 140 make both 140, so the dialect
  // counts start level with the dialect label above.
  const int boxes = std::max(at(ControlId::kBackupBox)->sizeHint().width(),
                             at(ControlId::kFixPathsBox)->sizeHint().width());
  at(ControlId::kBackupBox)->setMinimumWidth(boxes);
  at(ControlId::kFixPathsBox)->setMinimumWidth(boxes);
  auto* replace = new QVBoxLayout(replacePage_);
  replace->addLayout(directoryRow);
  replace->addLayout(choiceRow);
  replace->addLayout(countsRow);
  // The result list takes all height the replace page gains.
  replace->addWidget(at(ControlId::kResultList), 1);

  // A column per dialect, in the order of the dialect box.
  auto* notes = new QGridLayout(notesPage_);
  // Row 0 holds the caption and row 1 the command box of each dialect; rows 2 and 3 are filled by
  // fillNotes with the mappings label and table.
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    notes->addWidget(at(form::notesLabel(i)), 0, static_cast<int>(i));
    notes->addWidget(at(form::notesBox(i)), 1, static_cast<int>(i));
  }
  // Of the notes page's gained height, the command boxes take one part and the mappings table two.
  notes->setRowStretch(1, 1);
  notes->setRowStretch(3, 2);

  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(at(ControlId::kProgressLabel), 1);
  progressRow->addWidget(at(ControlId::kProgressBar));
  // The bar keeps the form's width; the progress label takes the rest of the row.
  at(ControlId::kProgressBar)->setFixedWidth(form::control(ControlId::kProgressBar).place.width);
  // The log can be made as large as a long run's log needs; the split is remembered.
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(QString::fromUtf8(kLogSplitterName));
  // Neither the pages nor the log can be dragged down to nothing.
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(at(ControlId::kTabs));
  splitter_->addWidget(at(ControlId::kLog));
  // Of the height the splitter gains, the pages take four parts and the log one.
  splitter_->setStretchFactor(0, 4);
  splitter_->setStretchFactor(1, 1);
  historyButton_ = new QPushButton(fromUtf8(kHistoryTitle), this);
  historyButton_->setObjectName(QString::fromUtf8(kHistoryButtonName));
  saveLogButton_ = new QPushButton(fromUtf8(kHistorySaveLogButton), this);
  saveLogButton_->setObjectName(QString::fromUtf8(kSaveLogButtonName));
  progressRow->addWidget(historyButton_);
  progressRow->addWidget(saveLogButton_);
  auto* window = new QVBoxLayout(this);
  window->addWidget(splitter_, 1);
  window->addWidget(at(ControlId::kStatus));
  window->addLayout(progressRow);

  at(ControlId::kResultList)->setMinimumHeight(120);
  at(ControlId::kLog)->setMinimumHeight(60);
  at(ControlId::kDirectoryBox)->setMinimumWidth(160);
}

void MainWindow::fillControls() {
  auto* directory = widget<ControlId::kDirectoryBox>();
  // A folder dropped on the box is the window's drop, not text to insert.
  directory->setAcceptDrops(false);
  setAcceptDrops(true);

  auto* dialects = widget<ControlId::kDialectBox>();
  // connectController turns an item index into a Dialect by a cast, so these items must follow the
  // enum's values in order.
  for (const Dialect d : kAllDialects) dialects->addItem(fromUtf8(dialectInfo(d).name));
  // The prompt shows when no item is current (index -1), that is, when no dialect is chosen.
  dialects->setPlaceholderText(fromUtf8(form::kDialectPrompt));

  auto* list = widget<ControlId::kResultList>();
  list->setHeaderLabels({fromUtf8(form::kListColumns[0]), fromUtf8(form::kListColumns[1])});
  // The two columns share the list's width.
  list->header()->setSectionResizeMode(QHeaderView::Stretch);
  list->setTextElideMode(Qt::ElideMiddle);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  // Many rows can be selected at once; selectedRows() hands them all to the controller.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Double-clicks arrive at the viewport, not at the list, so the filter watches the viewport.
  list->viewport()->installEventFilter(this);

  auto* bar = widget<ControlId::kProgressBar>();
  bar->setRange(0, 0);  // a run does not know how many files lie ahead
  bar->setTextVisible(false);
  // The bar is hidden until showRunning reports a run.
  bar->hide();
}

// The dialects' command lists, and below them the table of what each command
// becomes, by dialect in the order of the dialect box.
void MainWindow::fillNotes() {
  for (std::size_t i = 0; i < form::kDialectCount; ++i) {
    const DialectInfo& dialect = dialectInfo(kAllDialects[i]);
    widgets_[form::indexOf(form::notesLabel(i))]->setProperty("text",
                                                              fromUtf8(dialect.commandsCaption));
    // A text box by the form (see form::notesBox).
    auto* box = static_cast<QPlainTextEdit*>(widgets_[form::indexOf(form::notesBox(i))]);
    // Line ends are reduced to a single line break before the commands go into the box.
    box->setPlainText(fromUtf8(dialect.commands).replace(QStringLiteral("\r\n"), "\n"));
  }

  auto* label = new QLabel(fromUtf8(form::kMappingsLabel), notesPage_);
  auto* table = new QTreeWidget(notesPage_);
  table->setObjectName(QString::fromUtf8(kMappingsTableName));
  table->setHeaderLabels({fromUtf8(form::kMappingColumns[0]), fromUtf8(form::kMappingColumns[1])});
  table->setTextElideMode(Qt::ElideNone);
  table->setUniformRowHeights(true);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  for (const Dialect d : kAllDialects) {
    auto* group = new QTreeWidgetItem(table, {fromUtf8(dialectInfo(d).name)});
    group->setFirstColumnSpanned(true);
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    for (const CommandMapping& m : commandMappings(d)) {
      new QTreeWidgetItem(
          group, {fromUtf8(m.command),
                  m.becomes.empty() ? fromUtf8(form::kRemovedCommand) : fromUtf8(m.becomes)});
    }
  }
  // All dialect groups open, so every mapping shows without a click.
  table->expandAll();
  // Every name whole: the columns as wide as their longest text.
  table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->header()->setStretchLastSection(false);
  // The cast relies on buildLayouts having given the notes page a grid, so this must run after it.
  auto* notes = static_cast<QGridLayout*>(notesPage_->layout());
  // The label and the table span every dialect column, in rows 2 and 3 below the command boxes.
  notes->addWidget(label, 2, 0, 1, static_cast<int>(form::kDialectCount));
  notes->addWidget(table, 3, 0, 1, static_cast<int>(form::kDialectCount));
}

void MainWindow::buildMenu() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(fromUtf8(form::kListMenuName));
  for (std::size_t i = 0; i < std::size(kListCommands); ++i) {
    const WindowCommand command = kListCommands[i];
    // Action i carries caption kListMenu[i] and command kListCommands[i]; showListMenu enables
    // actions by that same index.
    listMenu_->addAction(fromUtf8(form::kListMenu[i]), this, [this, command] { run(command); });
  }
}

void MainWindow::connectController() {
  QtMainController& c = controller_;
  auto* dialects = widget<ControlId::kDialectBox>();
  auto* backup = widget<ControlId::kBackupBox>();
  auto* list = widget<ControlId::kResultList>();
  // No dialect in the controller selects no item (-1). These values are set before the signals are
  // connected, so they are not sent back to the controller.
  dialects->setCurrentIndex(c.dialect() ? static_cast<int>(*c.dialect()) : -1);
  backup->setChecked(c.backup());
  auto* fixPaths = widget<ControlId::kFixPathsBox>();
  fixPaths->setChecked(c.fixPaths());
  showDirectory();

  connect(widget<ControlId::kBrowseButton>(), &QPushButton::clicked, this,
          &MainWindow::chooseDirectory);
  connect(widget<ControlId::kDirectoryBox>(), &QLineEdit::textEdited, this,
          [this](const QString& text) {
            // textEdited fires only on the user's edits, so the setText of showDirectory does not
            // come back here.
            controller_.typeDirectory(text.toStdString());
            showDirectoryState();
          });
  connect(widget<ControlId::kStartButton>(), &QPushButton::clicked, this,
          [this] { run(WindowCommand::kRun); });
  connect(widget<ControlId::kPreviewButton>(), &QPushButton::clicked, this,
          [this] { run(WindowCommand::kPreview); });
  connect(dialects, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 (nothing chosen) becomes no dialect; any other index is cast to its Dialect.
    controller_.setDialect(index < 0 ? std::nullopt : std::optional(static_cast<Dialect>(index)));
  });
  connect(backup, &QCheckBox::toggled, this, [this](bool on) { controller_.setBackup(on); });
  connect(fixPaths, &QCheckBox::toggled, this, [this](bool on) { controller_.setFixPaths(on); });
  connect(list, &QWidget::customContextMenuRequested, this, &MainWindow::showListMenu);

  connect(historyButton_, &QPushButton::clicked, this, &MainWindow::showHistory);
  connect(saveLogButton_, &QPushButton::clicked, this, [this] {
    const std::optional<QString> path = askSavePath_(this);
    // A cancelled save does nothing; a failed write shows a warning naming the native path.
    if (path && !saveTextFile(*path, QString::fromStdString(logFileText(controller_.log())))) {
      QMessageBox::warning(
          this, QString::fromStdString(form::title()),
          QString::fromStdString(saveLogFailedText(QDir::toNativeSeparators(*path).toStdString())));
    }
  });
  // When no split can be parsed from what the controller remembers, the splitter keeps its
  // stretch-factor sizes.
  if (const std::optional<form::Split> split = form::parseSplit(c.rememberedSplit().value_or(""))) {
    splitter_->setSizes({split->pages, split->log});
  }
  connect(splitter_, &QSplitter::splitterMoved, this, [this] {
    const QList<int> sizes = splitter_->sizes();
    // sizes.value gives 0 for a missing pane instead of failing.
    controller_.rememberSplit(form::splitText({sizes.value(0), sizes.value(1)}));
  });
  connect(&c, &QtMainController::directoryChanged, this, &MainWindow::showDirectory);
  // The controller's clear empties the list directly; rows come back one by one through
  // rowAppended.
  connect(&c, &QtMainController::rowsCleared, list, &QTreeWidget::clear);
  connect(&c, &QtMainController::rowAppended, this, &MainWindow::showRow);
  connect(&c, &QtMainController::logAppended, this, &MainWindow::appendLog);
  connect(&c, &QtMainController::statusChanged, widget<ControlId::kStatus>(), &QLabel::setText);
  connect(&c, &QtMainController::runningChanged, this, &MainWindow::showRunning);
  connect(&c, &QtMainController::progressChanged, this, &MainWindow::showProgress);
  connect(&c, &QtMainController::dialectCountsChanged, this, &MainWindow::showDialectCounts);
  // Asked once the controller's call has returned, not inside it.
  connect(
      &c, &QtMainController::questionBeforeRun, this,
      [this](const QString& question) {
        controller_.answerQuestionBeforeRun(confirm_(this, question));
      },
      Qt::QueuedConnection);
}

std::vector<int> MainWindow::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index :
       widget<ControlId::kResultList>()->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // The selection model lists rows in the order they were selected; sorting gives the controller
  // ascending rows, so picking 5 then 2 yields {2, 5}.
  std::ranges::sort(rows);
  return rows;
}

void MainWindow::showChanges(int row) {
  openChanges(controller_.changesOf(row));
}

void MainWindow::openChanges(const std::optional<RowChanges>& changes) {
  if (changes) openChangesView(*changes, this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* list = widget<ControlId::kResultList>();
  if (watched != list->viewport() || event->type() != QEvent::MouseButtonDblClick) {
    return QWidget::eventFilter(watched, event);
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return QWidget::eventFilter(watched, event);
  // A double-click on empty space gives row -1.
  const QModelIndex at = list->indexAt(mouse->position().toPoint());
  const bool shift = mouse->modifiers() & Qt::ShiftModifier;
  openChanges(controller_.doubleClick(at.isValid() ? at.row() : -1, selectedRows(), shift));
  // With Shift the list does not also take the double-click as its own.
  return shift || QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const std::optional<std::string> question = controller_.questionBeforeClose();
  // Asks first; on a "no" the controller's close() is never called. On a "yes" or no question,
  // close() may still refuse.
  if ((question && !confirm_(this, QString::fromStdString(*question))) || !controller_.close()) {
    // Kept open: a run told to stop shows its end; closed again meanwhile,
    // or during a restore, the window closes once the task has ended (showRunning).
    event->ignore();
    return;
  }
  event->accept();
}

namespace {

// The local files and folders of a drag (native paths, in its order).
std::vector<std::string> droppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // Links that are not local files are skipped; encodeName gives the path in the file system's
    // own bytes.
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is accepted only when the controller finds a folder among the paths.
  if (controller_.folderOfDrop(droppedPaths(event->mimeData()))) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (controller_.drop(droppedPaths(event->mimeData()))) event->acceptProposedAction();
}

void MainWindow::chooseDirectory() {
  // The picker opens at the path shown in the box.
  const std::optional<QString> picked = picker_(this, widget<ControlId::kDirectoryBox>()->text());
  std::optional<std::string> native;
  if (picked) native = QFile::encodeName(*picked).toStdString();
  // A cancelled pick still reaches the controller, as nullopt.
  controller_.chooseDirectory(native);
}

void MainWindow::run(WindowCommand command) {
  // A "no" to the controller's question performs nothing.
  if (const auto question = controller_.questionBefore(command)) {
    if (!confirm_(this, QString::fromStdString(*question))) return;
  }
  // A command that yields changes of a row opens them in a changes view.
  openChanges(controller_.perform(command, selectedRows()));
}

void MainWindow::showListMenu(const QPoint& pos) {
  const std::vector<int> selected = selectedRows();
  const QList<QAction*> actions = listMenu_->actions();
  for (std::size_t i = 0; i < std::size(kListCommands); ++i) {
    // Each action is enabled for the rows selected now.
    actions[static_cast<qsizetype>(i)]->setEnabled(controller_.enabled(kListCommands[i], selected));
  }
  // The menu's position comes in viewport coordinates, so it is mapped from the viewport; exec
  // returns once the menu closes.
  listMenu_->exec(widget<ControlId::kResultList>()->viewport()->mapToGlobal(pos));
}

void MainWindow::showDirectory() {
  const std::string& directory = controller_.directory();
  // An empty directory leaves the box empty rather than showing a converted path.
  widget<ControlId::kDirectoryBox>()->setText(directory.empty() ? QString() : shownPath(directory));
  showDirectoryState();
}

void MainWindow::showDirectoryState() {
  auto* box = widget<ControlId::kDirectoryBox>();
  // Starts from the style's palette each time, so the red goes away once the directory is no
  // longer in error.
  QPalette palette = box->style()->standardPalette();
  if (controller_.directoryInError()) palette.setColor(QPalette::Text, Qt::red);
  box->setPalette(palette);
}

void MainWindow::showRow(int index) {
  const RowText row = controller_.rowText(index);
  auto* item =
      new QTreeWidgetItem({QString::fromStdString(row.file), QString::fromStdString(row.backup)});
  item->setToolTip(0, QString::fromStdString(row.fullFile));
  item->setToolTip(1, QString::fromStdString(row.fullBackup));
  if (row.preview) {
    // Nothing was written: the row shows what a run would do.
    for (int column : {0, 1}) {
      QFont font = item->font(column);
      font.setItalic(true);
      item->setFont(column, font);
      item->setForeground(column, Qt::darkGray);
      // The preview note is added under the path in each tooltip.
      item->setToolTip(column, item->toolTip(column) + '\n' + fromUtf8(kPreviewNote));
    }
  }
  widget<ControlId::kResultList>()->addTopLevelItem(item);
}

// Failures and warnings in red, the line that opens a run in bold; the text
// is the line's own.
void MainWindow::appendLog(const QString& line, int kind) {
  auto* log = widget<ControlId::kLog>();
  log->appendPlainText(line);
  // The line's own format, not the one of the line before it.
  QTextCharFormat format;
  if (isAlert(static_cast<LogLineKind>(kind))) format.setForeground(Qt::red);
  if (static_cast<LogLineKind>(kind) == LogLineKind::kRunStart) format.setFontWeight(QFont::Bold);
  // Selects the whole of the last block, the line just appended, and sets its format.
  QTextCursor last(log->document()->lastBlock());
  last.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  last.setCharFormat(format);
  // Keeps the newest line in view.
  log->moveCursor(QTextCursor::End);
  log->ensureCursorVisible();
}

void MainWindow::showRunning(bool running) {
  for (ControlId choice : form::kRunChoices) {
    // The run choices are disabled for as long as a run is under way.
    widgets_[form::indexOf(choice)]->setEnabled(!running);
  }
  widget<ControlId::kProgressBar>()->setVisible(running);
  // The window closes here only after a close was asked while a task ran.
  if (!running && controller_.closeWhenIdle()) {
    // After the run's last lines are shown.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

std::optional<QString> askSavePath(QWidget* parent) {
  const QString path = QFileDialog::getSaveFileName(
      parent, fromUtf8(kHistorySaveLogButton), fromUtf8(kSaveLogFileName),
      fromUtf8(kSaveLogFileKind) + QStringLiteral(" (") + fromUtf8(kSaveLogFilePattern) +
          QStringLiteral(")"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void MainWindow::showHistory() {
  // The dialog is modal and lives on the stack; it is destroyed when exec returns.
  HistoryDialog dialog(controller_, confirm_, openFolder_, askSavePath_, this);
  dialog.exec();
}

void MainWindow::showDialectCounts() {
  auto* label = widget<ControlId::kDialectCounts>();
  label->setText(QString::fromStdString(controller_.dialectCountsText()));
  QPalette palette = label->palette();
  // Red when the counts are in error, otherwise the window's own text colour, so an earlier red
  // does not stay.
  palette.setColor(QPalette::WindowText, controller_.dialectCountsInError()
                                             ? QColor(Qt::red)
                                             : this->palette().color(QPalette::WindowText));
  label->setPalette(palette);
}

void MainWindow::showProgress() {
  // The controller's progress text replaces the label's text whole.
  widget<ControlId::kProgressLabel>()->setText(QString::fromStdString(controller_.progressText()));
}

}  // namespace qx
