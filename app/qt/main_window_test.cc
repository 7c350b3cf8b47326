/*
 * Drives the Qt main window through the WindowTest fixture and checks what it shows and what it
 * hands to the controller. The checks cover the form's controls, their texts and layout at several
 * sizes, the page 说明, runs and previews with their list rows and coloured log, the list's menu and
 * double-clicks, restores, closing during a run, the changes view, dropped and typed folders and
 * the folder dialog. The fixture's gate holds a run, so a test can look at the window while the
 * run is under way. Its questions, answer, picked and opened fields record or decide the window's
 * dialogs, so no test waits on a person.
 */
#include "app/qt/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/app_test_support.h"
#include "app/core/history_page.h"
#include "app/qt/changes_view.h"
#include "app/qt/history_dialog.h"
#include "app/qt/qt_main_controller.h"
#include "app/qt/qt_settings.h"
#include "app/qt/window_test_fixture.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"
#include "text/unified_diff.h"
#include "version.h"

namespace qx {
namespace {

using test::Gate;
using test::linesOf;
using test::q;
using test::readBytes;
using test::TempDir;
using test::Wait;
using test::WindowTest;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(WindowTest, ShowsTheFormsControls) {
  EXPECT_EQ(window.objectName(), "窗口");
  // The version is the build's own (project() in CMakeLists.txt).
  EXPECT_EQ(window.windowTitle(), q("QX脚本替换 V" + std::string(kVersion)));
  // The form's own size and place, 858 by 626 at 50,50.
  EXPECT_EQ(window.size(), QSize(858, 626));
  EXPECT_EQ(window.pos(), QPoint(50, 50));

  auto* tabs = get<QTabWidget>("选择夹1");
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "目录替换");
  EXPECT_EQ(tabs->tabText(1), "说明");
  EXPECT_EQ(tabs->currentIndex(), 0);

  struct Expected {
    const char* name;
    const char* text;
  };
  // Each control's text is read through the generic text property, so labels, buttons, check boxes
  // and the line edit are compared alike; 编辑框1, 标签8 and 标签2 start empty.
  const Expected controls[] = {
      {"标签1", "替换目录："},
      {"编辑框1", ""},
      {"按钮1", "浏览..."},
      {"选择框1", "备份文件(.bak)"},
      {"标签3", "脚本类型："},
      {"按钮2", "替换"},
      {"按钮3", "预览"},
      {"选择框2", "修正配置路径"},
      {"标签8", ""},
      // The page "说明" in the order of the dialect box.
      {"标签9", "支持转换的 ESP 命令："},
      {"标签10", "支持转换的 极限 命令："},
      {"标签11", "支持转换的 GT 命令："},
      {"标签2", ""},
  };
  for (const Expected& c : controls) {
    EXPECT_EQ(get<QWidget>(c.name)->property("text").toString(), c.text) << c.name;
  }

  auto* directory = get<QLineEdit>("编辑框1");
  EXPECT_FALSE(directory->isReadOnly());  // a path may be typed or pasted in
  // Red only for a folder that is not there: a good path reads as any text.
  EXPECT_NE(directory->palette().color(QPalette::Text), QColor(Qt::red));
  // The colour follows the typed text: a folder that is not there turns it red, and an existing
  // one takes the red away.
  directory->clear();
  QTest::keyClicks(directory, q(dir / "missing"));
  EXPECT_EQ(directory->palette().color(QPalette::Text), QColor(Qt::red));
  directory->clear();
  QTest::keyClicks(directory, q(dir.path()));
  EXPECT_NE(directory->palette().color(QPalette::Text), QColor(Qt::red));
  // Cleared in both the box and the controller, so the checks below start with no folder.
  directory->clear();
  controller.setDirectory({});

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
  EXPECT_EQ(rows->topLevelItemCount(), 0);
  // Extended selection is what lets a Ctrl-click add a second row in
  // MenuCommandsActOnEverySelectedRow.
  EXPECT_EQ(rows->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(rows->textElideMode(), Qt::ElideMiddle);

  for (const char* name : {"编辑框2", "编辑框3", "编辑框4", "编辑框5"}) {
    auto* box = get<QPlainTextEdit>(name);
    EXPECT_TRUE(box->isReadOnly()) << name;
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
  }
  EXPECT_EQ(logBox()->toPlainText(), "");
}

// Every control shows whole on its page at any size the window may take; the
// directory box and the list take the width, the list and the log the height.
TEST_F(WindowTest, ResizeKeepsEveryControlVisible) {
  auto* tabs = get<QTabWidget>("选择夹1");
  struct Place {
    QRect directory, list, log;
  };
  std::vector<Place> places;
  // Three sizes: the window's minimum, the form's own and a large one; the minimum must not exceed
  // the form's size in either direction.
  const QSize sizes[] = {window.minimumSize(), {858, 626}, {1400, 1000}};
  EXPECT_LE(window.minimumSize().width(), 858);
  EXPECT_LE(window.minimumSize().height(), 626);
  for (const QSize size : sizes) {
    window.resize(size);
    for (int page : {0, 1}) {
      tabs->setCurrentIndex(page);
      // Events are processed after each resize and page change, so the layouts have placed the
      // widgets before they are measured.
      QCoreApplication::processEvents();
      for (const form::Control& c : form::controls()) {
        // A control counts when it belongs to the whole window or to the page now shown; the
        // progress bar is left out, as it shows only during a run.
        const bool onPage = c.page == form::Page::kWindow ||
                            c.page == (page == 0 ? form::Page::kReplace : form::Page::kNotes);
        if (!onPage || c.id == form::ControlId::kProgressBar) continue;
        // The form's name is copied into a std::string so get receives a null-terminated string.
        QWidget* w = get<QWidget>(std::string(c.name).c_str());
        ASSERT_NE(w, nullptr);
        const QString what = QString::fromUtf8(c.name.data(), c.name.size());
        EXPECT_TRUE(w->isVisible()) << what.toStdString() << " at " << size.width();
        const QRect inWindow(w->mapTo(&window, QPoint()), w->size());
        EXPECT_TRUE(window.rect().contains(inWindow))
            << what.toStdString() << " at " << size.width();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << what.toStdString();
        // A control's height must reach its minimum size hint, but the hint is counted only up to
        // 16 pixels.
        EXPECT_GE(w->height(), std::min(w->minimumSizeHint().height(), 16)) << what.toStdString();
      }
    }
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    places.push_back(
        {get<QWidget>("编辑框1")->geometry(), list()->geometry(), logBox()->geometry()});
  }
  // Going from 858 by 626 to 1400 by 1000 adds 542 pixels of width and 374 of height; the
  // directory box and the list must each take more than 400 of that width, the list more than 150
  // of that height, and the log some of it.
  EXPECT_GT(places[2].directory.width(), places[1].directory.width() + 400);
  EXPECT_GT(places[2].list.width(), places[1].list.width() + 400);
  EXPECT_GT(places[2].list.height(), places[1].list.height() + 150);
  EXPECT_GT(places[2].log.height(), places[1].log.height());
  // The two columns share the list's width.
  EXPECT_NEAR(list()->columnWidth(0), list()->columnWidth(1), 1);
  // Together the two columns fill the viewport to within a pixel.
  EXPECT_NEAR(list()->columnWidth(0) + list()->columnWidth(1), list()->viewport()->width(), 1);
}

TEST_F(WindowTest, NotesPageListsEachDialectsCommands) {
  const QStringList esp = linesOf(get<QPlainTextEdit>("编辑框3"));
  const QStringList jixian = linesOf(get<QPlainTextEdit>("编辑框4"));
  const QStringList gt = linesOf(get<QPlainTextEdit>("编辑框5"));
  ASSERT_EQ(esp.size(), 24);
  EXPECT_EQ(esp.first(), "DelMonHp");
  EXPECT_EQ(esp[21], "[@宝宝物理攻击]");
  EXPECT_EQ(esp.last(), "changesp");
  // The GT text ends in a line end of its own.
  ASSERT_EQ(gt.size(), 16);
  EXPECT_EQ(gt.first(), "文本_分割");
  EXPECT_EQ(gt[14], "[@触发_下属_被魔法攻击]");
  // The GT text's final line end shows as an empty last line, and that line is counted in the 16.
  EXPECT_EQ(gt.last(), "");
  ASSERT_EQ(jixian.size(), 25);
  EXPECT_EQ(jixian.first(), "DOTAUNT");
  EXPECT_EQ(jixian[15], "<$GODBLESSITEM1>...<$GODBLESSITEM12>");
  EXPECT_EQ(jixian.last(), "ContinuedDecrease");
}

TEST_F(WindowTest, NotesPageTablesWhatEachCommandBecomes) {
  // The table sits on the page 说明, so that page is shown and laid out before its columns are
  // measured.
  get<QTabWidget>("选择夹1")->setCurrentIndex(1);
  QCoreApplication::processEvents();
  auto* table = get<QTreeWidget>(kMappingsTableName);
  ASSERT_EQ(table->topLevelItemCount(), 3);
  for (int group = 0; group < 3; ++group) {
    const Dialect d = kAllDialects[group];  // the order of the dialect box
    const QTreeWidgetItem* item = table->topLevelItem(group);
    EXPECT_EQ(item->text(0), q(std::string(dialectInfo(d).name)));
    const auto mappings = commandMappings(d);
    ASSERT_EQ(item->childCount(), static_cast<int>(mappings.size()));
    for (int row = 0; row < item->childCount(); ++row) {
      const QTreeWidgetItem* child = item->child(row);
      EXPECT_EQ(child->text(0), q(mappings[row].command));
      // An empty becomes is shown as （删除）.
      EXPECT_EQ(child->text(1),
                mappings[row].becomes.empty() ? "（删除）" : q(mappings[row].becomes));
      // No name is cut: each column is as wide as its text.
      for (int column : {0, 1}) {
        EXPECT_GE(table->columnWidth(column),
                  table->fontMetrics().horizontalAdvance(child->text(column)))
            << child->text(column).toStdString();
      }
    }
  }
  // The second group is 极限, matching the second entry of the dialect box.
  const QTreeWidgetItem* jixian = table->topLevelItem(1);
  EXPECT_EQ(jixian->text(0), "极限");
}

TEST_F(WindowTest, RunFromTheWindow) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/脚本/商人.txt", "MSG\r\nDelMonHp b\r\n");
  file("Envir/plain.txt", "nothing\r\n");
  // The gate holds the run partway, so the window can be inspected while the task is under way;
  // startRun with Wait::kNo returns without waiting for it.
  gate.close();
  startRun(Wait::kNo);
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir.path()));

  // While the run is held, the window answers but takes no new choices.
  ASSERT_TRUE(QTest::qWaitFor([this] { return gate.reached(); }, 60000));
  for (const char* name : {"按钮1", "按钮2", "按钮3", "组合框1", "选择框1"}) {
    EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
  }
  // While the run is held, the list stays usable and the progress bar shows; the status stays
  // empty until the run ends.
  EXPECT_TRUE(get<QWidget>("超级列表框1")->isEnabled());
  EXPECT_TRUE(get<QProgressBar>("进度条1")->isVisible());
  EXPECT_EQ(status(), "");
  gate.open();
  // Once let go, the run ends on its own; plain.txt is not listed, so two of the three scripts
  // are, each with a .bak1 backup.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));

  // Paths below the chosen folder, whole in their tooltips.
  ASSERT_EQ(list()->topLevelItemCount(), 2);
  const char* const expected[][2] = {{"Envir/a.txt", "Envir/a.txt.bak1"},
                                     {"Envir/脚本/商人.txt", "Envir/脚本/商人.txt.bak1"}};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      const QTreeWidgetItem* item = list()->topLevelItem(row);
      EXPECT_EQ(item->text(column), expected[row][column]);
      EXPECT_EQ(item->toolTip(column), q(dir / expected[row][column]));
    }
  }
  // The run's opening line, then the converter's message: GBK, shown decoded,
  // and in red, being a warning.
  const QStringList lines = linesOf(logBox());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("—— ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("  " + q(dir.path()) + " ——")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "提示 商人.txt");
  EXPECT_EQ(logColour(1), QColor(Qt::red));
  EXPECT_NE(logColour(0), QColor(Qt::red));
  // The line that opens the run, by its kind, in bold; the others not.
  EXPECT_TRUE(logBold(0));
  EXPECT_FALSE(logBold(1));
  EXPECT_EQ(status(), kStatusDone);
  // The summary counts 3 scripts checked, 2 converted and 1 warning, the warning being the message
  // about 商人.txt.
  EXPECT_EQ(get<QLabel>("标签7")->text(), "已检查 3 个脚本，已转换 2 个，失败 0 个，警告 1 个");
  for (const char* name : {"按钮1", "按钮2", "按钮3", "组合框1", "选择框1"}) {
    EXPECT_TRUE(get<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(get<QProgressBar>("进度条1")->isVisible());
  // The converted file is GBK on disk, so it is decoded before the comparison.
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");

  // Backups off, no dialect: the list is cleared, the message logged and shown.
  QTest::mouseClick(get<QCheckBox>("选择框1"), Qt::LeftButton);
  EXPECT_FALSE(controller.backup());
  // Index -1 clears the dialect back to the placeholder.
  get<QComboBox>("组合框1")->setCurrentIndex(-1);
  QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_EQ(status(), "请选择脚本类型");
  EXPECT_THAT(lastRunsLog(), ElementsAre("请选择脚本类型"));
  // The first run's two lines, plus two more for this attempt.
  EXPECT_EQ(linesOf(logBox()).size(), 4);
  EXPECT_THAT(questions, IsEmpty());  // no dialect: the run would not replace anything
}

TEST_F(WindowTest, CancelledFolderDialogKeepsTheDirectory) {
  runOverThreeFiles();
  // With no picked folder, the picker reports a cancel.
  picked.reset();
  QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
  // The folder stays; the status, kStatusDone after the run, is expected empty once the dialog was
  // opened.
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir.path()));
  EXPECT_EQ(status(), "");
}

TEST_F(WindowTest, PopUpMenuOnASelectedRow) {
  runOverThreeFiles();
  // useListMenu right-clicks at the point and picks an entry by index; its result lists the menu's
  // title, then its entries. Entry 0 opens the file of the row right-clicked, which the
  // right-click also selects.
  EXPECT_THAT(
      useListMenu(rowCenter(2), 0),
      ElementsAre("超级列表框", "打开选中文件", "恢复选中备份", "恢复所有备份", "查看改动"));
  EXPECT_EQ(window.selectedRows(), (std::vector<int>{2}));
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/脚本/商人.txt"));
  EXPECT_EQ(status(), kStatusDone);

  // Entry 1 on row 1 restores only b.txt; a.txt keeps its conversion and the list keeps all three
  // rows.
  useListMenu(rowCenter(1), 1);
  waitIdle();
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");
  EXPECT_EQ(linesOf(logBox()).last(), "恢复完成");
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(WindowTest, PopUpMenuWithoutASelectedRow) {
  runOverThreeFiles();
  list()->clearSelection();
  ASSERT_TRUE(window.selectedRows().empty());
  const QStringList logBefore = linesOf(logBox());

  // Right-clicking below the rows: the menu shows, and only "恢复所有备份" acts.
  useListMenu(belowRows(), 0);
  EXPECT_THAT(opened, IsEmpty());
  EXPECT_EQ(status(), kStatusDone);  // kept, whatever was picked
  useListMenu(belowRows(), 1);
  EXPECT_EQ(linesOf(logBox()), logBefore);
  // Entry 2 asks with the count of all three rows before restoring them.
  useListMenu(belowRows(), 2);
  waitIdle();
  EXPECT_THAT(questions, ElementsAre("确定要恢复 3 个文件的备份吗？"));
  EXPECT_EQ(linesOf(logBox()).last(), "全部恢复完成");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nDelMonHp b\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(WindowTest, StatusSaysWhatTheLastTaskCameTo) {
  runOverThreeFiles();
  ASSERT_EQ(status(), kStatusDone);
  // Clicking a row or leaving the menu keeps it.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
  EXPECT_EQ(status(), kStatusDone);
  EXPECT_THAT(opened, IsEmpty());
  // An index of -1 leaves the menu without picking an entry.
  useListMenu(belowRows(), -1);
  EXPECT_EQ(status(), kStatusDone);

  // A preview ends with its own status, kStatusPreviewDone.
  QTest::mouseClick(get<QPushButton>("按钮3"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  EXPECT_EQ(status(), QString::fromUtf8(kStatusPreviewDone.data(), kStatusPreviewDone.size()));
}

TEST_F(WindowTest, DoubleClickOpensTheClickedRowsFile) {
  runOverThreeFiles();
  list()->clearSelection();
  // A double-click with no row under it opens nothing; on row 1 it opens b.txt.
  doubleClick(belowRows());
  EXPECT_THAT(opened, IsEmpty());

  doubleClick(rowCenter(1));
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/b.txt"));
}

TEST_F(WindowTest, LogShowsItsLastLine) {
  // Sixty restores with no run before them; each is accepted and adds one line, which is enough
  // lines to need the scroll bar, and the bar must rest at its bottom.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(controller.startRestoreAll());
    waitIdle();
  }
  QCoreApplication::processEvents();
  const QStringList lines = linesOf(logBox());
  EXPECT_EQ(lines.size(), 60);
  EXPECT_EQ(lines.last(), "全部恢复完成");
  const QScrollBar* bar = logBox()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, MenuCommandsActOnEverySelectedRow) {
  runOverThreeFiles();
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
  // Ctrl-click adds row 2 to the selected row 0.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(2));
  ASSERT_EQ(window.selectedRows(), (std::vector<int>{0, 2}));

  useListMenu(rowCenter(2), 0);
  EXPECT_THAT(opened, ElementsAre(dir / "Envir/a.txt", dir / "Envir/脚本/商人.txt"));
  // Entry 1 restores rows 0 and 2 only; b.txt, which is not selected, stays converted.
  useListMenu(rowCenter(2), 1);
  waitIdle();
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "DelMonHp a\r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/b.txt")), "MSG\r\nQXDelMonHp b \r\n");
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
  EXPECT_EQ(linesOf(logBox()).last(), "恢复完成");
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(WindowTest, RestoreAllAsksAndRunsOnTheWorker) {
  runOverThreeFiles();
  const QStringList before = linesOf(logBox());
  answer = false;
  // No: the question is asked with the count, and nothing runs or changes.
  useListMenu(belowRows(), 2);
  EXPECT_THAT(questions, ElementsAre("确定要恢复 3 个文件的备份吗？"));
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(linesOf(logBox()), before);
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/a.txt")), "QXDelMonHp a \r\n");

  // Yes: while the rows are put back, the window answers and takes no new run.
  answer = true;
  QStringList disabledWhileRestoring;
  // Each progress signal during the restore records which controls are off and whether the
  // progress bar shows; passing the window as the context ends the connection along with it.
  QObject::connect(&controller, &QtMainController::progressChanged, &window, [&] {
    if (controller.task() != Task::kRestore) return;
    for (const char* name : {"按钮1", "按钮2", "按钮3", "组合框1", "选择框1"}) {
      if (!get<QWidget>(name)->isEnabled()) disabledWhileRestoring << name;
    }
    if (get<QProgressBar>("进度条1")->isVisible()) disabledWhileRestoring << "进度条1";
  });
  useListMenu(belowRows(), 2);
  EXPECT_TRUE(controller.running());
  waitIdle();
  EXPECT_TRUE(disabledWhileRestoring.contains("按钮2"));
  EXPECT_TRUE(disabledWhileRestoring.contains("按钮3"));
  EXPECT_TRUE(disabledWhileRestoring.contains("进度条1"));
  EXPECT_EQ(linesOf(logBox()).last(), "全部恢复完成");
  // The restore's summary replaces the run's summary in 标签7.
  EXPECT_EQ(get<QLabel>("标签7")->text(), "恢复了 3 个文件，失败 0 个");
  EXPECT_TRUE(get<QWidget>("按钮2")->isEnabled());
  EXPECT_EQ(*gbkToUtf8(readBytes(dir / "Envir/脚本/商人.txt")), "DelMonHp c\r\n");
}

TEST_F(WindowTest, ClosingDuringARunStopsItCleanly) {
  // Six scripts, so a stop can land before the last one.
  for (int i = 0; i < 6; ++i) file("Envir/f" + std::to_string(i) + ".txt", "DelMonHp 1\r\n");
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(QTest::qWaitFor([this] { return gate.reached(); }, 60000));

  // No: the run goes on, the window stays.
  answer = false;
  window.close();
  EXPECT_THAT(questions, ElementsAre("正在转换，确定要停止吗？"));
  // After no, the window stays open and the run goes on.
  EXPECT_TRUE(window.isVisible());
  // Yes: the run stops after its script; the window stays and shows its end.
  answer = true;
  // Yes while the run is held: the window does not close at once, but stays to show the run's end.
  window.close();
  EXPECT_EQ(questions.size(), 2);
  EXPECT_TRUE(window.isVisible());
  gate.open();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  // A short wait gives any delayed close a chance to happen; the window must still be up
  // afterwards.
  QTest::qWait(50);
  EXPECT_TRUE(window.isVisible());

  EXPECT_EQ(status(), kStatusStopped);
  EXPECT_EQ(linesOf(logBox()).last(), kStatusStopped);
  const int rows = list()->topLevelItemCount();
  // Fewer than six scripts were converted, and the summary uses the controller's count of visited
  // scripts.
  EXPECT_LT(rows, 6);
  EXPECT_EQ(get<QLabel>("标签7")->text(),
            q("已检查 " + std::to_string(controller.progress().filesVisited) + " 个脚本，已转换 " +
              std::to_string(rows) + " 个，失败 0 个，警告 0 个"));
  // Each listed script is new with its backup; each other one old, without.
  int converted = 0;
  // Each script is either converted with a .bak1 beside it or untouched without one, so Envir
  // holds the six scripts plus one backup per listed row.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Envir/f" + std::to_string(i) + ".txt";
    const bool isNew = readBytes(dir / name) == "QXDelMonHp 1 \r\n";
    if (!isNew) {
      EXPECT_EQ(readBytes(dir / name), "DelMonHp 1\r\n") << name;
    }
    EXPECT_EQ(fileExists(dir / (name + ".bak1")), isNew) << name;
    converted += isNew;
  }
  EXPECT_EQ(converted, rows);
  EXPECT_EQ(test::listFiles(dir / "Envir").size(), static_cast<size_t>(6 + rows));
}

TEST_F(WindowTest, YesAfterTheRunEndedUnderTheQuestionClosesTheWindow) {
  file("Envir/a.txt", "DelMonHp 1\r\n");
  gate.close();
  startRun(Wait::kNo);
  ASSERT_TRUE(QTest::qWaitFor([this] { return gate.reached(); }, 60000));
  // whileAsked runs while the question is up: it lets the run go and waits until the run has
  // ended.
  whileAsked = [this] {
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  };
  window.close();
  EXPECT_THAT(questions, ElementsAre("正在转换，确定要停止吗？"));
  // With no run left, yes closes the window, and the status says the run was done, not stopped.
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(status(), kStatusDone);
}

TEST_F(WindowTest, PreviewWritesNothing) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir/b.txt", "MSG\r\nDelMonHp b\r\n");
  // A snapshot of the tree taken before, compared after the preview and again after the menu was
  // shown.
  const auto before = test::treeSnapshot(dir.path());
  picked = q(dir.path());
  QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
  get<QComboBox>("组合框1")->setCurrentIndex(0);
  QTest::mouseClick(get<QPushButton>("按钮3"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);
  ASSERT_EQ(list()->topLevelItemCount(), 2);
  // Preview rows are shown in italics.
  EXPECT_TRUE(list()->topLevelItem(0)->font(0).italic());
  EXPECT_TRUE(linesOf(logBox()).first().contains("预览"));
  EXPECT_EQ(get<QLabel>("标签7")->text(),
            "预览：已检查 2 个脚本，会转换 2 个，失败 0 个，警告 1 个");

  // The restore commands are off; the changes show what a run would do.
  QStringList enabled;
  // The zero timer fires once the menu is up, collects its enabled entries and closes it; if no
  // popup is active, it collects nothing.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->isEnabled()) enabled << action->text();
    }
    menu->close();
  });
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
  // The right-click is sent as a context-menu event on the list's viewport, at the centre of row
  // 0.
  QContextMenuEvent event(QContextMenuEvent::Mouse, rowCenter(0),
                          list()->viewport()->mapToGlobal(rowCenter(0)));
  QApplication::sendEvent(list()->viewport(), &event);
  EXPECT_THAT(enabled, ElementsAre("打开选中文件", "查看改动"));
  EXPECT_EQ(test::treeSnapshot(dir.path()), before);
}

TEST_F(WindowTest, ChangesViewShowsTheOldAndTheNewText) {
  runOverThreeFiles();
  // The menu's entry opens the selected row's changes: its backup against it.
  useListMenu(rowCenter(1), 3);
  // Entry 3, 查看改动 on row 1, opens a dialog that is a child of the window and is found by its
  // object name.
  auto* view = window.findChild<QDialog*>(kChangesViewName);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), "查看改动 - " + q(dir / "Envir/b.txt"));
  auto* text = view->findChild<QPlainTextEdit*>(kChangesTextName);
  ASSERT_NE(text, nullptr);
  const std::string diff =
      unifiedDiff(displayPath(dir / "Envir/b.txt"), gbk("MSG\r\nDelMonHp b\r\n"),
                  gbk("MSG\r\nQXDelMonHp b \r\n"), Colour::kPlain);
  // The view must hold the plain unified diff of the backup against the file; toPlainText drops
  // the diff's final line end, hence the added newline.
  EXPECT_EQ(text->toPlainText() + "\n", q(diff));
  const QStringList lines = text->toPlainText().split('\n');
  // A line's colour is taken from the first fragment of its block in the view's document.
  const auto colourOf = [&](const QString& line) {
    const QTextBlock block =
        text->document()->findBlockByNumber(static_cast<int>(lines.indexOf(line)));
    return block.begin().fragment().charFormat().foreground().color();
  };
  ASSERT_TRUE(lines.contains("-DelMonHp b"));
  ASSERT_TRUE(lines.contains("+QXDelMonHp b "));
  // Removed lines lean red, added lines lean green, and the font is fixed-pitch.
  EXPECT_GT(colourOf("-DelMonHp b").red(), colourOf("-DelMonHp b").green());
  EXPECT_GT(colourOf("+QXDelMonHp b ").green(), colourOf("+QXDelMonHp b ").red());
  EXPECT_TRUE(text->font().fixedPitch() || text->font().styleHint() == QFont::Monospace);
  view->close();
  QCoreApplication::processEvents();

  // Shift and a double-click: the changes of the row under the pointer.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter(0));
  // Shift with a double-click on row 2 opens that row's changes rather than its file, even though
  // row 0 was selected.
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCenter(2));
  view = window.findChild<QDialog*>(kChangesViewName);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), "查看改动 - " + q(dir / "Envir/脚本/商人.txt"));
  EXPECT_THAT(opened, IsEmpty());
}

TEST_F(WindowTest, FolderDraggedOntoTheWindowIsTaken) {
  file("服务端/Envir/a.txt", "DelMonHp a\r\n");
  // Sends a drag-enter over the directory box carrying the paths as local-file URLs, then a drop
  // if the enter was accepted; returns true only when both are accepted.
  const auto drag = [this](const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(q(path));
    data.setUrls(urls);
    const QPoint at = get<QLineEdit>("编辑框1")->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
  };
  EXPECT_TRUE(drag({dir / "服务端"}));
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir / "服务端"));
  EXPECT_EQ(controller.directory(), dir / "服务端");
  // A file: its folder.
  EXPECT_TRUE(drag({dir / "服务端/Envir/a.txt"}));
  EXPECT_EQ(get<QLineEdit>("编辑框1")->text(), q(dir / "服务端/Envir"));
  // Nothing there: refused, the folder stays.
  EXPECT_FALSE(drag({dir / "没有"}));
  EXPECT_EQ(controller.directory(), dir / "服务端/Envir");
}

TEST_F(WindowTest, TypedDirectoryIsCheckedFirst) {
  runOverThreeFiles();
  auto* box = get<QLineEdit>("编辑框1");
  // Typed text goes to the controller as it is, even for a folder that is not there.
  box->clear();
  QTest::keyClicks(box, q(dir / "missing"));
  EXPECT_EQ(controller.directory(), dir / "missing");
  // Pasted in quotes, as a file manager's "copy as path" gives it.
  box->clear();
  QApplication::clipboard()->setText("\"" + q(dir / "Envir") + "\"");
  box->paste();
  EXPECT_EQ(controller.directory(), dir / "Envir");
  // Pasted: a Chinese name comes through as the path it is.
  box->clear();
  QApplication::clipboard()->setText(q(dir / "没有这个目录"));
  box->paste();
  EXPECT_EQ(controller.directory(), dir / "没有这个目录");
  const QStringList before = linesOf(logBox());
  // Replace with a missing folder starts nothing and adds one red line naming the folder.
  QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(linesOf(logBox()), before + QStringList{"目录不存在: " + q(dir / "没有这个目录")});
  EXPECT_EQ(logColour(static_cast<int>(before.size())), QColor(Qt::red));
  EXPECT_EQ(list()->topLevelItemCount(), 3);  // the last run's rows stay

  // Each line has its own colour and weight, whatever the line before had:
  // the red line, then the next run's bold opening line, then its red message.
  startRun();
  const QStringList lines = linesOf(logBox());
  // The new run's opening line follows the red line, and the converter's warning follows that.
  const int opening = static_cast<int>(before.size()) + 1;
  ASSERT_EQ(lines.size(), opening + 2);
  EXPECT_TRUE(lines[opening].startsWith("—— "));
  EXPECT_NE(logColour(opening), QColor(Qt::red));
  const QTextBlock separator = logBox()->document()->findBlockByNumber(opening);
  EXPECT_EQ(separator.begin().fragment().charFormat().fontWeight(), QFont::Bold);
  const QTextBlock warning = logBox()->document()->findBlockByNumber(opening + 1);
  ASSERT_EQ(warning.text(), "提示 b.txt");
  EXPECT_EQ(logColour(opening + 1), QColor(Qt::red));
  EXPECT_NE(warning.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST_F(WindowTest, RunWithoutBackupsAsksFirst) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  // With backups off, Replace asks first; no leaves the list empty and the file as it was.
  QTest::mouseClick(get<QCheckBox>("选择框1"), Qt::LeftButton);
  answer = false;
  startRun();
  EXPECT_THAT(questions, ElementsAre("不备份直接替换？"));
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), gbk("DelMonHp a\r\n"));
  answer = true;
  // Yes converts without leaving a .bak1.
  startRun();
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(list()->topLevelItemCount(), 1);
  EXPECT_FALSE(fileExists(dir / "Envir/a.txt.bak1"));
  // A preview writes nothing: it does not ask.
  QTest::mouseClick(get<QPushButton>("按钮3"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(questions.size(), 2);
}

// Runs `act` on the folder dialog once it shows; closes it if it is not one.
void whenFolderDialogShows(std::function<void(QFileDialog*)> act) {
  // The zero timer is queued before askForFolder blocks in the dialog, so it fires inside the
  // dialog's own event loop and finds the dialog as the active modal widget; any other modal is
  // closed so the test cannot hang.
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
  std::filesystem::create_directories(dir / "服务端 1/Envir");
  writeBytes(dir / "a.txt", "");
  const QString target = q(dir / "服务端 1");

  QStringList seen;
  whenFolderDialogShows([&](QFileDialog* dialog) {
    seen << dialog->windowTitle();
    if (dialog->fileMode() == QFileDialog::Directory) seen << "directory";
    if (dialog->testOption(QFileDialog::ShowDirsOnly)) seen << "folders only";
    // The box is looked up by the object name fileNameEdit; without a visible one, the dialog is
    // rejected and the expected path is not returned.
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!box || !box->isVisible()) return dialog->reject();
    box->setText(target);
    // Return accepts the typed folder, which askForFolder must hand back.
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(askForFolder(nullptr, q(dir.path())), std::optional(target));
  EXPECT_THAT(seen, ElementsAre("替换目录", "directory", "folders only"));

  // Rejecting the dialog is a cancel and gives nullopt.
  whenFolderDialogShows([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(askForFolder(nullptr, q(dir.path())), std::nullopt);
}

}  // namespace
}  // namespace qx
