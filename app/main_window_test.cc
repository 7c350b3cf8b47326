/*
 * Drives a shown MainWindow over a real QtMainController. The controller's converters are fakes
 * held back by a Gate, file openings are recorded in `opened`, and the folder picker returns
 * `picked`. Widgets are found by their form names through findChild, so the tests check the names,
 * places, texts and states a user sees. The tests cover layout and growth, the notes page, a run
 * and its results, the list's pop-up menu and clicks, and the log's scrolling. The last test runs
 * askForFolder with a real dialog, operated from a zero-delay timer.
 */
#include "app/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "app/app_test_support.h"
#include "app/qt_main_controller.h"
#include "testing/test_support.h"
#include "text/encoding.h"
#include "version.h"

namespace qx {
namespace {

using test::Gate;
using test::readBytes;
using test::TempDir;
using test::Wait;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

QString q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A text ending in a newline yields a last, empty element.
QStringList linesOf(const QPlainTextEdit* box) {
  return box->toPlainText().split(QLatin1Char('\n'));
}

class WindowTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `controller` exists before `window` takes its
  // reference. Both callbacks capture `this` and read `opened` and `picked` when they are called.
  WindowTest()
      : controller([this](const std::string& path) {
          opened.push_back(path);
          return true;
        }),
        window(controller, [this](QWidget*, const QString&) { return picked; }) {
    controller.setConverterFactory(test::fakeConverters(&gate));
    window.show();
    // Waiting until the window is exposed makes the geometry and visibility checks below real.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <typename W>
  W* get(const char* name) {
    // findChild searches all descendants, so it also finds the controls on the tab pages.
    W* widget = window.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QTreeWidget* list() { return get<QTreeWidget>("超级列表框1"); }
  QPlainTextEdit* logBox() { return get<QPlainTextEdit>("编辑框2"); }
  QString status() { return get<QLabel>("标签2")->text(); }

  void file(const std::string& relative, const std::string& utf8) {
    // Writes the text encoded as GBK.
    writeBytes(dir / relative, gbk(utf8));
  }
  // Chooses the test's folder and the dialect as a user does, then clicks "替换"
  // and waits, unless told not to, until the run has ended.
  void startRun(Wait wait = Wait::kUntilEnded) {
    // The stub picker returns this path when "按钮1" is clicked.
    picked = q(dir.path());
    QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
    // Index 0 is "ESP脚本", as the first test shows.
    get<QComboBox>("组合框1")->setCurrentIndex(0);
    QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
    if (wait == Wait::kUntilEnded) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
    }
  }
  // Converted files a, b (with a message), and 脚本/商人, each with its backup.
  void runOverThreeFiles() {
    // Files a and 商人 are converted, and b's MSG line adds a log message.
    file("Envir/a.txt", "DelMonHp a\r\n");
    file("Envir/b.txt", "MSG\r\nDelMonHp b\r\n");
    file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
    startRun();
    ASSERT_EQ(list()->topLevelItemCount(), 3);
  }
  QPoint rowCenter(int row) { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
  // Five pixels above the viewport's bottom, below the three rows.
  QPoint belowRows() { return {20, list()->viewport()->height() - 5}; }
  // As the system delivers one: a click, then the second press as a double-click.
  void doubleClick(QPoint pos) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, pos);
  }

  // Right-clicks the list at pos and picks entry `entry` (0-based) of the
  // pop-up menu with the keyboard, or closes it with Escape for -1. Returns the
  // texts of the menu that showed.
  QStringList useListMenu(QPoint pos, int entry) {
    QWidget* viewport = list()->viewport();
    // A press on an item view selects the row under it, so a right click on a row selects that
    // row.
    QTest::mouseClick(viewport, Qt::RightButton, {}, pos);
    QStringList texts;
    // The timer fires inside the menu's nested event loop, because exec blocks until the menu
    // closes. The first Down highlights entry 0, so entry + 1 presses reach `entry`. If no popup
    // shows, `texts` stays empty.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      texts << menu->objectName();
      for (QAction* action : menu->actions()) texts << action->text();
      for (int i = 0; i <= entry; ++i) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, entry < 0 ? Qt::Key_Escape : Qt::Key_Return);
    });
    // The click alone sends no context-menu event, so one is sent by hand. The custom policy turns
    // it into customContextMenuRequested.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    return texts;
  }

  TempDir dir;
  Gate gate;
  std::vector<std::string> opened;
  std::optional<QString> picked;
  QtMainController controller;
  MainWindow window;
};

TEST_F(WindowTest, ShowsTheFormsControlsAtTheirPlaces) {
  EXPECT_EQ(window.objectName(), "窗口");
  // The version is the build's own (project() in CMakeLists.txt).
  EXPECT_EQ(window.windowTitle(), q("QX脚本替换 V" + std::string(kVersion)));
  // The form's own size and place: 858×626 at 50,50.
  EXPECT_EQ(window.size(), QSize(858, 626));
  EXPECT_EQ(window.pos(), QPoint(50, 50));

  auto* tabs = get<QTabWidget>("选择夹1");
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "目录替换");
  EXPECT_EQ(tabs->tabText(1), "说明");
  EXPECT_EQ(tabs->currentIndex(), 0);

  struct Expected {
    const char* name;
    QRect place;  // in "选择夹1" for a page's controls, else in the window
    const char* text;
    int page;  // -1: below the tabs
  };
  const Expected controls[] = {
      {"选择夹1", {8, 16, 824, 431}, nullptr, -1},
      {"标签1", {19, 48, 53, 24}, "替换目录：", 0},
      {"编辑框1", {80, 48, 432, 24}, "", 0},
      {"按钮1", {520, 48, 80, 24}, "浏览...", 0},
      {"选择框1", {80, 88, 104, 24}, "备份文件(.bak)", 0},
      {"标签3", {195, 88, 56, 22}, "脚本类型：", 0},
      {"组合框1", {251, 88, 96, 20}, nullptr, 0},
      {"按钮2", {358, 84, 74, 28}, "替换", 0},
      {"超级列表框1", {8, 136, 808, 290}, nullptr, 0},
      {"标签4", {8, 32, 184, 24}, "支持转换的 ESP 命令：", 1},
      {"编辑框3", {8, 56, 184, 360}, nullptr, 1},
      {"标签5", {203, 32, 184, 24}, "支持转换的 GT 命令：", 1},
      {"编辑框4", {203, 56, 184, 360}, nullptr, 1},
      {"标签6", {399, 32, 184, 24}, "支持转换的 极限 命令：", 1},
      {"编辑框5", {399, 56, 184, 360}, nullptr, 1},
      {"编辑框2", {8, 449, 824, 93}, nullptr, -1},
      {"标签2", {11, 546, 823, 19}, "", -1},
  };
  // A page's controls are visible and laid out only while the page is shown, so each page is shown
  // in turn. The controls below the tabs are checked in the first pass.
  for (int page : {0, 1}) {
    tabs->setCurrentIndex(page);
    QCoreApplication::processEvents();
    for (const Expected& c : controls) {
      if (c.page != page && !(page == 0 && c.page == -1)) continue;
      QWidget* widget = get<QWidget>(c.name);
      ASSERT_NE(widget, nullptr);
      // Page controls are measured in the tabs' frame, the others in the window's.
      QWidget* frame = c.page < 0 ? static_cast<QWidget*>(&window) : tabs;
      EXPECT_EQ(QRect(widget->mapTo(frame, QPoint()), widget->size()), c.place) << c.name;
      EXPECT_TRUE(widget->isVisible()) << c.name;
      if (c.text) {
        EXPECT_EQ(widget->property("text").toString(), c.text) << c.name;
      }
    }
  }

  auto* directory = get<QLineEdit>("编辑框1");
  EXPECT_TRUE(directory->isReadOnly());
  EXPECT_EQ(directory->palette().color(QPalette::Text), QColor(Qt::red));

  auto* dialect = get<QComboBox>("组合框1");
  ASSERT_EQ(dialect->count(), 3);
  EXPECT_EQ(dialect->itemText(0), "ESP脚本");
  EXPECT_EQ(dialect->itemText(1), "极限");
  EXPECT_EQ(dialect->itemText(2), "GT脚本");
  // Nothing is picked for the user: converting with the wrong dialect rewrites scripts.
  EXPECT_EQ(dialect->currentIndex(), -1);
  EXPECT_EQ(dialect->placeholderText(), "请选择");
  // Backups are on unless the user turns them off.
  EXPECT_TRUE(get<QCheckBox>("选择框1")->isChecked());

  QTreeWidget* rows = list();
  ASSERT_EQ(rows->columnCount(), 2);
  EXPECT_EQ(rows->headerItem()->text(0), "文件路径");
  EXPECT_EQ(rows->headerItem()->text(1), "备份路径");
  EXPECT_EQ(rows->columnWidth(0), 400);
  EXPECT_EQ(rows->columnWidth(1), 400);
  EXPECT_EQ(rows->topLevelItemCount(), 0);

  for (const char* name : {"编辑框2", "编辑框3", "编辑框4", "编辑框5"}) {
    auto* box = get<QPlainTextEdit>(name);
    EXPECT_TRUE(box->isReadOnly()) << name;
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
  }
  EXPECT_EQ(logBox()->toPlainText(), "");
}

TEST_F(WindowTest, GrowsWithTheWindow) {
  // 200×100 larger than the form. The tabs and the log widen by 200, and the tabs grow 100 taller.
  // The log and the status move down 100, the command boxes grow only in height, and the list
  // grows both ways while "按钮2" stays in place.
  window.resize(1058, 726);
  get<QTabWidget>("选择夹1")->setCurrentIndex(1);
  QCoreApplication::processEvents();
  auto* tabs = get<QTabWidget>("选择夹1");
  EXPECT_EQ(tabs->geometry(), QRect(8, 16, 1024, 531));
  EXPECT_EQ(get<QWidget>("编辑框2")->geometry(), QRect(8, 549, 1024, 93));
  EXPECT_EQ(get<QWidget>("标签2")->geometry(), QRect(11, 646, 1023, 19));
  EXPECT_EQ(get<QWidget>("编辑框3")->size(), QSize(184, 460));
  tabs->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(QRect(list()->mapTo(tabs, QPoint()), list()->size()), QRect(8, 136, 1008, 390));
  EXPECT_EQ(get<QWidget>("按钮2")->mapTo(tabs, QPoint()), QPoint(358, 84));
}

TEST_F(WindowTest, NotesPageListsEachDialectsCommands) {
  const QStringList esp = linesOf(get<QPlainTextEdit>("编辑框3"));
  const QStringList gt = linesOf(get<QPlainTextEdit>("编辑框4"));
  const QStringList jixian = linesOf(get<QPlainTextEdit>("编辑框5"));
  // The expected line counts pin the full command lists; a changed list of commands changes them.
  ASSERT_EQ(esp.size(), 24);
  EXPECT_EQ(esp.first(), "DelMonHp");
  EXPECT_EQ(esp[21], "[@宝宝物理攻击]");
  EXPECT_EQ(esp.last(), "changesp");
  // The GT text ends in a line end of its own.
  ASSERT_EQ(gt.size(), 16);
  EXPECT_EQ(gt.first(), "文本_分割");
  EXPECT_EQ(gt[14], "[@触发_下属_被魔法攻击]");
  EXPECT_EQ(gt.last(), "");
  ASSERT_EQ(jixian.size(), 25);
  EXPECT_EQ(jixian.first(), "DOTAUNT");
  EXPECT_EQ(jixian[15], "<$GODBLESSITEM1>...<$GODBLESSITEM12>");
  EXPECT_EQ(jixian.last(), "ContinuedDecrease");
}

TEST_F(WindowTest, RunFromTheWindow) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  // With the gate closed, the fake converter holds the run, so the window's running state can be
  // checked.
  gate.close();
  startRun(Wait::kNo);
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir.path()));

  // While the run is held, the window answers but takes no new choices.
  ASSERT_TRUE(QTest::qWaitFor([this] { return gate.reached(); }, 60000));
  // kRunChoices are disabled while the list stays enabled.
  for (const char* name : {"按钮1", "按钮2", "组合框1", "选择框1"}) {
    EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(get<QWidget>("超级列表框1")->isEnabled());
  EXPECT_TRUE(get<QProgressBar>("进度条1")->isVisible());
  EXPECT_EQ(status(), "");
  gate.open();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));

  ASSERT_EQ(list()->topLevelItemCount(), 2);
  EXPECT_EQ(list()->topLevelItem(0)->text(0), q(dir / "Envir/a.txt"));
  EXPECT_EQ(list()->topLevelItem(0)->text(1), q(dir / "Envir/a.txt.bak1"));
  EXPECT_EQ(list()->topLevelItem(1)->text(0), q(dir / "Envir/脚本/商人.txt"));
  EXPECT_EQ(list()->topLevelItem(1)->text(1), q(dir / "Envir/脚本/商人.txt.bak1"));
  // The converter's message is GBK; the log shows it decoded.
  EXPECT_EQ(logBox()->toPlainText(), "提示 商人.txt");
  EXPECT_EQ(status(), kStatusDone);
  // plain.txt is checked but not converted, giving 3 checked and 2 converted; b's MSG line is the
  // one warning.
  EXPECT_EQ(get<QLabel>("标签7")->text(), "已检查 3 个脚本，已转换 2 个，失败 0 个，警告 1 个");
  for (const char* name : {"按钮1", "按钮2", "组合框1", "选择框1"}) {
    EXPECT_TRUE(get<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(get<QProgressBar>("进度条1")->isVisible());
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");

  // Backups off, no dialect: the list and the status are cleared, then the message.
  QTest::mouseClick(get<QCheckBox>("选择框1"), Qt::LeftButton);
  EXPECT_FALSE(controller.backup());
  // Index -1 is passed to the controller as no dialect.
  get<QComboBox>("组合框1")->setCurrentIndex(-1);
  QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_EQ(status(), "");
  EXPECT_THAT(linesOf(logBox()), ElementsAre("提示 商人.txt", "请选择脚本类型"));
}

TEST_F(WindowTest, CancelledFolderDialogKeepsTheDirectory) {
  runOverThreeFiles();
  // The stub picker now acts as a cancelled dialog.
  picked.reset();
  QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir.path()));
  EXPECT_EQ(status(), "");
}

TEST_F(WindowTest, PopUpMenuOnASelectedRow) {
  runOverThreeFiles();
  // Rows follow a, b, 脚本/商人, so entry 0 on row 2 opens 商人.txt.
  EXPECT_THAT(useListMenu(rowCenter(2), 0),
              ElementsAre("超级列表框", "打开选中文件", "恢复选中备份", "恢复所有备份"));
  EXPECT_EQ(window.selectedRow(), 2);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt"));
  EXPECT_EQ(status(), "");

  // b is overwritten, then "恢复选中备份" on row 1 restores b alone; a keeps its converted text.
  writeBytes(dir / "Envir/b.txt", "edited");
  useListMenu(rowCenter(1), 1);
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");
  EXPECT_EQ(linesOf(logBox()).last(), "恢复完成");
  // Restoring leaves the rows in the list.
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(WindowTest, PopUpMenuWithoutASelectedRow) {
  runOverThreeFiles();
  list()->clearSelection();
  ASSERT_EQ(window.selectedRow(), -1);
  const QStringList logBefore = linesOf(logBox());

  // Right-clicking below the rows: the menu shows, and only "恢复所有备份" acts.
  useListMenu(belowRows(), 0);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_EQ(status(), "");  // cleared after the menu closes, whatever was picked
  useListMenu(belowRows(), 1);
  EXPECT_EQ(linesOf(logBox()), logBefore);
  useListMenu(belowRows(), 2);
  EXPECT_EQ(linesOf(logBox()).last(), "全部恢复完成");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(WindowTest, ClickingTheListClearsTheStatus) {
  runOverThreeFiles();
  ASSERT_EQ(status(), kStatusDone);
  // A single click selects the row and clears the status but opens nothing.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
  EXPECT_EQ(status(), "");
  EXPECT_THAT(opened, IsEmpty());

  // Escape from the menu still clears it.
  startRun();
  ASSERT_EQ(status(), kStatusDone);
  useListMenu(belowRows(), -1);
  EXPECT_EQ(status(), "");
}

TEST_F(WindowTest, DoubleClickOpensTheSelectedRowsFile) {
  runOverThreeFiles();
  list()->clearSelection();
  // No row is selected, and a double-click below the rows selects none, so nothing opens.
  doubleClick(belowRows());
  EXPECT_THAT(opened, IsEmpty());

  // The first click selects row 1, and the double-click then opens its file, b.txt.
  doubleClick(rowCenter(1));
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/b.txt"));
}

TEST_F(WindowTest, LogShowsItsLastLine) {
  // Each restoreAll adds one line to the log, so 60 calls give 60 lines. That is enough to need a
  // scroll bar, which must end at its maximum.
  for (int i = 0; i < 60; ++i) controller.restoreAll();
  QCoreApplication::processEvents();
  const QStringList lines = linesOf(logBox());
  EXPECT_EQ(lines.size(), 60);
  EXPECT_EQ(lines.last(), "全部恢复完成");
  const QScrollBar* bar = logBox()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// Runs `act` on the folder dialog once it shows; closes it if it is not one.
void whenFolderDialogShows(std::function<void(QFileDialog*)> act) {
  // The timer fires inside the dialog's exec loop. A modal that is not a folder dialog is closed,
  // so the test cannot hang on it.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
      ADD_FAILURE() << "no folder dialog";
      if (modal) modal->close();
      return;
    }
    act(dialog);
  });
}

TEST(FolderDialogTest, FoldersOnlyWithABoxToTypeAPath) {
  TempDir dir;
  // The target folder's name holds a space and Chinese characters.
  std::filesystem::create_directories(dir / "服务端 1/Envir");
  writeBytes(dir / "a.txt", "");
  const QString target = q(dir / "服务端 1");

  QStringList seen;
  whenFolderDialogShows([&](QFileDialog* dialog) {
    seen << dialog->windowTitle();
    if (dialog->fileMode() == QFileDialog::Directory) seen << "directory";
    if (dialog->testOption(QFileDialog::ShowDirsOnly)) seen << "folders only";
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Without a visible path box the dialog is rejected, so askForFolder returns nullopt and the
    // check below fails.
    if (!box || !box->isVisible()) return dialog->reject();
    box->setText(target);
    // Return accepts the typed path as the pick.
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(askForFolder(nullptr, q(dir.path())), std::optional(target));
  EXPECT_THAT(seen, ElementsAre("替换目录", "directory", "folders only"));

  // A rejected dialog must give nullopt.
  whenFolderDialogShows([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(askForFolder(nullptr, q(dir.path())), std::nullopt);
}

}  // namespace
}  // namespace qx
