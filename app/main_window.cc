/*
 * Builds one Qt widget per row of the form table, places it, and ties it to a QtMainController.
 * The constructor's order matters: buildControls fills widgets_ and the two tab pages,
 * fillControls and buildMenu set fixed content, and connectController seeds the controls from the
 * controller before wiring signals both ways. Layout is driven by two events. resizeEvent places
 * the window's own controls, and the page resize events seen by eventFilter place each page's
 * controls relative to the tabs. widget<id>() reads widgets_ through the compile-time
 * Kind-to-class map, so it is only valid once buildControls has run.
 */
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

using form::ControlId;
using form::Kind;

// The Qt class of each kind of control.
template <Kind>
struct QtClass;
// Each specialization pairs one Kind with the class createWidget builds for it. widget<id>()
// static_casts on this pairing without a check, so the two must name the same class.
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

// form::control(id).kind is used as a template argument, so form::control must be evaluable at
// compile time. A Kind with no QtClass specialization fails to compile here.
template <ControlId id>
using WidgetOf = typename QtClass<form::control(id).kind>::type;

// A new widget of the class `kind` calls for, set up as every one of its kind is.
QWidget* createWidget(Kind kind, QWidget* parent) {
  // Every Kind has a case; the nullptr below is reached only by a value outside the enumerators.
  switch (kind) {
    case Kind::kTabs:
      return new QTabWidget(parent);
    case Kind::kLabel:
      return new QLabel(parent);
    case Kind::kPathBox: {
      auto* box = new QLineEdit(parent);
      // Read-only, so the directory changes only through the folder picker and the controller.
      box->setReadOnly(true);
      return box;
    }
    case Kind::kTextBox: {
      auto* box = new QPlainTextEdit(parent);
      box->setReadOnly(true);
      box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return box;
    }
    case Kind::kButton:
      return new QPushButton(parent);
    case Kind::kCheckBox:
      return new QCheckBox(parent);
    case Kind::kDropDown:
      return new QComboBox(parent);
    case Kind::kList:
      return new QTreeWidget(parent);
    case Kind::kProgressBar:
      return new QProgressBar(parent);
  }
  return nullptr;
}

QString fromUtf8(std::string_view text) {
  // The length is passed explicitly because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only the size is kept; the rect's x and y are dropped.
QSize sizeOf(const form::Rect& r) {
  return {r.width, r.height};
}

// The form's size; the window opens at it and may only grow from it.
const QSize kFormSize = sizeOf(form::kWindow);
// The form's size of "选择夹1", against which its pages' controls grow.
const QSize kTabsSize = sizeOf(form::control(ControlId::kTabs).place);

// A native path as the user reads it.
QString shownPath(const std::string& nativePath) {
  // fromStdString reads displayPath's result as UTF-8.
  return QString::fromStdString(displayPath(nativePath));
}

}  // namespace

template <ControlId id>
auto* MainWindow::widget() const {
  // The cast is right only if createWidget built the class WidgetOf names for this id. The slot
  // stays null until buildControls fills it.
  return static_cast<WidgetOf<id>*>(widgets_[form::indexOf(id)]);
}

// Returns the path with native separators, so a pick of C:/x comes back as C:\x on Windows.
// Returns nullopt when the dialog is cancelled or closed.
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
  setWindowTitle(QString::fromStdString(form::title()));

  // buildControls must come first, because everything after it reaches the controls through
  // widgets_.
  buildControls();
  fillControls();
  buildMenu();
  // A page learns its place inside the tabs only when the tabs lay it out.
  replacePage_->installEventFilter(this);
  notesPage_->installEventFilter(this);
  // Runs last, so the initial values it sets come after the fixed content and the menu exist.
  connectController();

  // Keeps the window at least the form's size, so the growth passed to arrange never goes
  // negative.
  setMinimumSize(kFormSize);
  resize(kFormSize);
  move(form::kWindow.x, form::kWindow.y);
}

void MainWindow::buildControls() {
  // The pages are made without a parent; addTab below gives them the tabs as parent.
  replacePage_ = new QWidget;
  notesPage_ = new QWidget;
  // Each control goes on the page its row names; controls of Page::kWindow sit on the window
  // itself.
  for (const form::Control& c : form::controls()) {
    QWidget* parent = c.page == form::Page::kReplace ? replacePage_
                      : c.page == form::Page::kNotes ? notesPage_
                                                     : this;
    QWidget* w = createWidget(c.kind, parent);
    w->setObjectName(fromUtf8(c.name));
    // The "text" property lets one line serve every kind; a row with empty text leaves the
    // widget's default.
    if (!c.text.empty()) w->setProperty("text", fromUtf8(c.text));
    widgets_[form::indexOf(c.id)] = w;
  }
  auto* tabs = widget<ControlId::kTabs>();
  // Tab 0 is the replace page and tab 1 the notes page, in the order of kTabTexts.
  tabs->addTab(replacePage_, fromUtf8(form::kTabTexts[0]));
  tabs->addTab(notesPage_, fromUtf8(form::kTabTexts[1]));
}

void MainWindow::fillControls() {
  auto* directory = widget<ControlId::kDirectoryBox>();
  // Copies the palette, changes only the Text role and sets it back, giving the directory box red
  // text.
  QPalette red = directory->palette();
  red.setColor(QPalette::Text, Qt::red);
  directory->setPalette(red);

  auto* dialects = widget<ControlId::kDialectBox>();
  // Items follow kAllDialects' order, and connectController casts between combo index and Dialect.
  // That cast holds only if this order matches the enum's values counted from 0.
  for (const Dialect d : kAllDialects) dialects->addItem(fromUtf8(dialectInfo(d).name));
  dialects->setPlaceholderText(fromUtf8(form::kDialectPrompt));

  auto* list = widget<ControlId::kResultList>();
  list->setHeaderLabels({fromUtf8(form::kListColumns[0]), fromUtf8(form::kListColumns[1])});
  // With stretch off, both columns keep kListColumnWidth instead of the last one filling the view.
  list->header()->setStretchLastSection(false);
  list->setColumnWidth(0, form::kListColumnWidth);
  list->setColumnWidth(1, form::kListColumnWidth);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A right click then emits customContextMenuRequested, which connectController sends to
  // showListMenu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse presses land on the viewport, not the tree widget, so the filter sits there.
  list->viewport()->installEventFilter(this);

  for (const form::NotesBox& notes : form::kNotesBoxes) {
    widgets_[form::indexOf(notes.label)]->setProperty(
        "text", fromUtf8(dialectInfo(notes.dialect).commandsCaption));
    // A text box by the form's own check (see kNotesBoxes).
    auto* box = static_cast<QPlainTextEdit*>(widgets_[form::indexOf(notes.box)]);
    // CRLF becomes LF, so each command is one line in the box.
    box->setPlainText(
        fromUtf8(dialectInfo(notes.dialect).commands).replace(QStringLiteral("\r\n"), "\n"));
  }

  auto* bar = widget<ControlId::kProgressBar>();
  bar->setRange(0, 0);  // a run does not know how many files lie ahead
  bar->setTextVisible(false);
  // Hidden until showRunning(true).
  bar->hide();
}

void MainWindow::buildMenu() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(fromUtf8(form::kListMenuName));
  // selectedRow() may be -1 here; the controller receives it as is.
  listMenu_->addAction(fromUtf8(form::kListMenu[0]), this,
                       [this] { controller_.openFile(selectedRow()); });
  listMenu_->addAction(fromUtf8(form::kListMenu[1]), this,
                       [this] { controller_.restoreSelected(selectedRow()); });
  // Acts on every row, whatever is selected.
  listMenu_->addAction(fromUtf8(form::kListMenu[2]), this, [this] { controller_.restoreAll(); });
}

void MainWindow::connectController() {
  QtMainController& c = controller_;
  auto* dialects = widget<ControlId::kDialectBox>();
  auto* backup = widget<ControlId::kBackupBox>();
  auto* list = widget<ControlId::kResultList>();
  // These initial values are set before the connects below exist, so they are not sent back to the
  // controller. No dialect maps to index -1, which shows the placeholder.
  dialects->setCurrentIndex(c.dialect() ? static_cast<int>(*c.dialect()) : -1);
  backup->setChecked(c.backup());
  showDirectory();

  connect(widget<ControlId::kBrowseButton>(), &QPushButton::clicked, this,
          &MainWindow::chooseDirectory);
  connect(widget<ControlId::kStartButton>(), &QPushButton::clicked, this,
          [this] { controller_.startRun(); });
  connect(dialects, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The placeholder's index -1 becomes no dialect; any other index is cast straight to a
    // Dialect.
    controller_.setDialect(index < 0 ? std::nullopt : std::optional(static_cast<Dialect>(index)));
  });
  connect(backup, &QCheckBox::toggled, this, [this](bool on) { controller_.setBackup(on); });
  connect(list, &QWidget::customContextMenuRequested, this, &MainWindow::showListMenu);

  connect(&c, &QtMainController::directoryChanged, this, &MainWindow::showDirectory);
  // The list is cleared directly; showRow adds rows back one by one.
  connect(&c, &QtMainController::rowsCleared, list, &QTreeWidget::clear);
  connect(&c, &QtMainController::rowAppended, this, &MainWindow::showRow);
  connect(&c, &QtMainController::logAppended, this, &MainWindow::appendLog);
  connect(&c, &QtMainController::statusChanged, widget<ControlId::kStatus>(), &QLabel::setText);
  connect(&c, &QtMainController::runningChanged, this, &MainWindow::showRunning);
  connect(&c, &QtMainController::progressChanged, this, &MainWindow::showProgress);
}

int MainWindow::selectedRow() const {
  const QModelIndexList rows = widget<ControlId::kResultList>()->selectionModel()->selectedRows();
  // The list allows a single selection, so the first selected row is the only one.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window's frame is the form's frame, so the origin is zero. Example: at 1058×726 the extra
  // is 200×100.
  arrange(form::Page::kWindow, {}, size() - kFormSize);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* tabs = widget<ControlId::kTabs>();
  auto* list = widget<ControlId::kResultList>();
  // Only page resizes lead to arrange here; other events on the pages just pass through.
  if (event->type() == QEvent::Resize && (watched == replacePage_ || watched == notesPage_)) {
    auto* page = static_cast<QWidget*>(watched);
    // The origin is the page's corner inside the tabs. The extra is how much the tabs outgrew
    // their form size, e.g. 1024×531 − 824×431 = 200×100.
    arrange(page == replacePage_ ? form::Page::kReplace : form::Page::kNotes,
            page->mapTo(tabs, QPoint()), tabs->size() - kTabsSize);
  } else if (watched == list->viewport()) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Clears the status on any left press in the list, row or empty space.
      controller_.clearStatus();
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // The selected row opens, wherever the double-click landed.
      controller_.openFile(selectedRow());
    }
  }
  // Events are never consumed, so the list still selects a row on the same press the filter sees.
  return QWidget::eventFilter(watched, event);
}

// Puts each control of `page` at its form place, less origin (where its parent
// lies in the form's frame), grown by as much as the frame is larger than the
// form.
void MainWindow::arrange(form::Page page, QPoint origin, QSize extra) {
  for (const form::Control& c : form::controls()) {
    if (c.page != page) continue;
    // form::arrange gives the rect in the form's frame; subtracting the origin makes it relative
    // to the parent.
    const form::Rect r = form::arrange(c, extra.width(), extra.height());
    widgets_[form::indexOf(c.id)]->setGeometry(r.x - origin.x(), r.y - origin.y(), r.width,
                                               r.height);
  }
}

void MainWindow::chooseDirectory() {
  // The picker starts at the directory as shown in the box.
  const std::optional<QString> picked = picker_(this, widget<ControlId::kDirectoryBox>()->text());
  std::optional<std::string> native;
  // encodeName turns the pick into the local file-name encoding. A cancelled pick is passed on as
  // nullopt, and the controller keeps the directory it had.
  if (picked) native = QFile::encodeName(*picked).toStdString();
  controller_.chooseDirectory(native);
}

void MainWindow::showListMenu(const QPoint& pos) {
  // exec blocks until the menu closes, so any chosen action has already run. The status is cleared
  // after it, even on Escape.
  listMenu_->exec(widget<ControlId::kResultList>()->viewport()->mapToGlobal(pos));
  controller_.clearStatus();
}

void MainWindow::showDirectory() {
  const std::string& directory = controller_.directory();
  // An empty directory shows as empty text.
  widget<ControlId::kDirectoryBox>()->setText(directory.empty() ? QString() : shownPath(directory));
}

void MainWindow::showRow(int index) {
  // at() throws if `index` lies outside the controller's rows.
  const RunRow& row = controller_.rows().at(static_cast<size_t>(index));
  auto* item = new QTreeWidgetItem({shownPath(row.file), shownPath(row.backup)});
  // Both columns keep a fixed width, so the tooltips carry paths too long to show in full.
  item->setToolTip(0, item->text(0));
  item->setToolTip(1, item->text(1));
  widget<ControlId::kResultList>()->addTopLevelItem(item);
}

void MainWindow::appendLog(const QString& line) {
  auto* log = widget<ControlId::kLog>();
  log->appendPlainText(line);
  // Moving the cursor to the end and making it visible keeps the newest line in view.
  log->moveCursor(QTextCursor::End);
  log->ensureCursorVisible();
}

void MainWindow::showRunning(bool running) {
  // Only the run choices are disabled; the list stays usable during a run.
  for (ControlId choice : form::kRunChoices) {
    widgets_[form::indexOf(choice)]->setEnabled(!running);
  }
  widget<ControlId::kProgressBar>()->setVisible(running);
}

void MainWindow::showProgress() {
  const RunProgress& p = controller_.progress();
  widget<ControlId::kProgressLabel>()->setText(fromUtf8(form::progressText(p)));
}

}  // namespace qx
