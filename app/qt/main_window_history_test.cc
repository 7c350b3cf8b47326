// What the Qt window keeps between runs and sessions: the remembered
// choices, the dialog 记录 over the run history, 保存日志 and the split
// between the pages and the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/history_page.h"
#include "app/qt/history_dialog.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_main_controller.h"
#include "app/qt/qt_settings.h"
#include "app/qt/window_test_fixture.h"
#include "convert/dialect.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::q;
using test::readBytes;
using test::TempDir;
using test::WindowTest;

// Two sessions share one settings file. The first lives in its own block, so its window,
// controller and settings are gone before the second is built over the same ini. The second must
// then show every choice the first made, both on its controls and in its controller.
TEST(WindowSettingsTest, ChoicesComeBackOnTheNextStart) {
  TempDir dir;
  const QString ini = q(dir / "settings.ini");
  std::filesystem::create_directories(dir / "服务端");
  {
    QtSettings settings(ini);
    QtMainController controller({});
    controller.setSettings(&settings);
    // The picker ignores its start folder and hands back 服务端, which 按钮1 then puts in 编辑框1.
    MainWindow window(controller, [&](QWidget*, const QString&) { return q(dir / "服务端"); });
    QTest::mouseClick(window.findChild<QPushButton*>("按钮1"), Qt::LeftButton);
    // Index 2 is the entry the second session must read back as Dialect::kGt.
    window.findChild<QComboBox*>("组合框1")->setCurrentIndex(2);
    // Both boxes start checked, so one click each turns them off; the second session expects both
    // unchecked and both choices false in the controller.
    QTest::mouseClick(window.findChild<QCheckBox*>("选择框1"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QCheckBox*>("选择框2"), Qt::LeftButton);
  }
  QtSettings settings(ini);
  QtMainController controller({});
  controller.setSettings(&settings);
  // No picker is passed; the default dialog would open only on a click of 按钮1, and this session
  // never makes that click.
  MainWindow window(controller);
  EXPECT_EQ(window.findChild<QLineEdit*>("编辑框1")->text(), q(dir / "服务端"));
  EXPECT_EQ(window.findChild<QComboBox*>("组合框1")->currentIndex(), 2);
  EXPECT_FALSE(window.findChild<QCheckBox*>("选择框1")->isChecked());
  EXPECT_EQ(controller.dialect(), Dialect::kGt);
  EXPECT_FALSE(controller.backup());
  EXPECT_FALSE(window.findChild<QCheckBox*>("选择框2")->isChecked());
  EXPECT_FALSE(controller.fixPaths());
}

// The dialog 记录 lists the window's real runs with their saved logs, and
// restores the one chosen after asking; a preview between keeps the run.
TEST_F(WindowTest, HistoryDialogListsRunsAndRestoresOneAfterAsking) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  // The run comes first, then a preview after it; only the run may enter the history, as the count
  // of one below checks.
  startRun();
  QTest::mouseClick(get<QPushButton>("按钮3"), Qt::LeftButton);  // 预览
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));

  QStringList folders;
  QStringList saved;
  // The dialog's question box records each question and answers from the fixture's answer; its
  // folder opener records the folder; its save asker always names saved.txt under the history
  // folder.
  HistoryDialog dialog(
      controller,
      [this](QWidget*, const QString& question) {
        questions << question;
        return answer;
      },
      [&](const std::string& folder) {
        folders << q(folder);
        return true;
      },
      [&](QWidget*) { return std::optional(q(history / "saved.txt")); });
  auto* runs = dialog.findChild<QTreeWidget*>(kHistoryListName);
  auto* log = dialog.findChild<QPlainTextEdit*>(kHistoryLogName);
  ASSERT_NE(runs, nullptr);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(runs->topLevelItemCount(), 1) << "a preview is not kept";
  // Column 4 holds the run's restore state: 可以恢复 before it is restored, 已恢复 after.
  EXPECT_EQ(runs->topLevelItem(0)->text(4), "可以恢复");
  EXPECT_TRUE(log->toPlainText().contains("已检查 1 个脚本")) << log->toPlainText().toStdString();

  // Finds a dialog button by its label; the string_view is converted with its explicit size, and a
  // label that matches no button is reported as a failure.
  const auto button = [&](std::string_view text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) {
        return b;
      }
    }
    ADD_FAILURE() << text;
    return static_cast<QPushButton*>(nullptr);
  };
  QTest::mouseClick(button(kHistorySaveLogButton), Qt::LeftButton);
  EXPECT_EQ(q(readBytes(history / "saved.txt")), log->toPlainText());
  QTest::mouseClick(button(kHistoryOpenFolderButton), Qt::LeftButton);
  // Opening the folder must hand over the folder of entry 0 of a HistoryPage read from the same
  // history directory.
  EXPECT_EQ(folders, QStringList{q(HistoryPage(history.path()).folder(0))});

  // No to the question: nothing starts, and the script keeps its converted text.
  answer = false;
  QTest::mouseClick(button(kHistoryRestoreButton), Qt::LeftButton);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_FALSE(controller.running());
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "QXDelMonHp a \r\n");
  // Yes: the restore runs while the test waits on the controller, then on the list until it shows
  // 已恢复, after which the restore button is off.
  answer = true;
  QTest::mouseClick(button(kHistoryRestoreButton), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  EXPECT_EQ(readBytes(dir / "Envir/a.txt"), "DelMonHp a\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs->topLevelItem(0)->text(4) == "已恢复"; }, 5000));
  EXPECT_FALSE(button(kHistoryRestoreButton)->isEnabled());
}

// 保存日志 below the log writes the log's lines through the file the user
// picked, as the core joins them (the Win32 window writes the same).
TEST_F(WindowTest, SaveLogWritesTheLogsLinesToThePickedFile) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  startRun();
  ASSERT_FALSE(controller.log().empty());
  std::optional<QString> target = q(history / "日志.txt");
  // A second window over the fixture's controller, built only to use a different save asker; its
  // picker always cancels, its question box always says yes and its folder opener always succeeds.
  MainWindow saving(
      controller, [](QWidget*, const QString&) { return std::optional<QString>(); },
      [](QWidget*, const QString&) { return true; }, nullptr,
      [](const std::string&) { return true; }, [&](QWidget*) { return target; });
  auto* save = saving.findChild<QPushButton*>(kSaveLogButtonName);
  ASSERT_NE(save, nullptr);
  QTest::mouseClick(save, Qt::LeftButton);
  // The bytes match the core's joining of the log, and once decoded they match what the fixture's
  // own window shows in its log box.
  EXPECT_EQ(readBytes(history / "日志.txt"), logFileText(controller.log()));
  EXPECT_EQ(q(readBytes(history / "日志.txt")), logBox()->toPlainText());
}

// The log sits below a splitter whose place is remembered between sessions.
TEST(WindowSplitTest, TheSplitBetweenPagesAndLogIsRemembered) {
  TempDir dir;
  const QString ini = q(dir / "settings.ini");
  // A window of the settings' session, and its splitter.
  const auto session = [&ini](const std::function<void(QSplitter&, MainWindow&)>& use) {
    QtSettings settings(ini);
    QtMainController controller([](const std::string&) { return true; });
    controller.setSettings(&settings);
    MainWindow window(controller);
    // The window is resized and shown, so the splitter lays out real pane sizes before it is used
    // or measured.
    window.resize(800, 700);
    window.show();
    auto* splitter = window.findChild<QSplitter*>(kLogSplitterName);
    ASSERT_NE(splitter, nullptr);
    use(*splitter, window);
  };
  session([](QSplitter& splitter, MainWindow&) {
    // setSizes does not emit splitterMoved, so the signal is sent by hand, as a drag of the handle
    // would send it.
    splitter.setSizes({200, 400});
    Q_EMIT splitter.splitterMoved(200, 1);
  });
  session([](QSplitter& splitter, MainWindow& window) {
    // In the next session the first pane, the pages, must come back smaller than the log, as the
    // 200 against 400 set here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LT(splitter.sizes().value(0), splitter.sizes().value(1));
  });
}

}  // namespace
}  // namespace qx
