// The Qt window as its tests drive it: over a controller with a fake
// converter, with a folder dialog, a question box and a file opener that the
// test answers, and what a test reads off the window's widgets.
#ifndef QX_APP_QT_WINDOW_TEST_FIXTURE_H_
#define QX_APP_QT_WINDOW_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_test_support.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_main_controller.h"
#include "platform/encoding.h"
#include "testing/test_support.h"

namespace qx::test {

inline QString q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

inline QStringList linesOf(const QPlainTextEdit* box) {
  return box->toPlainText().split(QLatin1Char('\n'));
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : controller([this](const std::string& path) {
          opened.push_back(path);
          return true;
        }),
        window(
            controller, [this](QWidget*, const QString&) { return picked; },
            [this](QWidget*, const QString& question) {
              questions << question;
              if (whileAsked) whileAsked();
              return answer;
            }) {
    // The runs are kept in a history of the test's own, never the user's.
    controller.setHistoryFolder(history.path());
    controller.setConverterFactory(test::fakeConverters(&gate));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <typename W>
  W* get(const char* name) {
    W* widget = window.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QTreeWidget* list() { return get<QTreeWidget>("超级列表框1"); }
  QPlainTextEdit* logBox() { return get<QPlainTextEdit>("编辑框2"); }
  QString status() { return get<QLabel>("标签2")->text(); }

  void file(const std::string& relative, const std::string& utf8) {
    writeBytes(dir / relative, gbk(utf8));
  }
  // Chooses the test's folder and the dialect as a user does, then clicks "替换"
  // and waits, unless told not to, until the run has ended.
  void startRun(Wait wait = Wait::kUntilEnded) {
    picked = q(dir.path());
    QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
    get<QComboBox>("组合框1")->setCurrentIndex(0);
    QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
    if (wait == Wait::kUntilEnded) {
      ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
    }
  }
  // Converted files a, b (with a message), and 脚本/商人, each with its backup.
  void runOverThreeFiles() {
    file("Envir/a.txt", "DelMonHp a\r\n");
    file("Envir/b.txt", "MSG\r\nDelMonHp b\r\n");
    file("Envir/脚本/商人.txt", "DelMonHp c\r\n");
    startRun();
    ASSERT_EQ(list()->topLevelItemCount(), 3);
  }
  QPoint rowCenter(int row) { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
  QPoint belowRows() { return {20, list()->viewport()->height() - 5}; }
  // As the system delivers one: a click, then the second press as a double-click.
  void doubleClick(QPoint pos) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, pos);
  }

  // Right-clicks the list at pos and picks entry `entry` (0-based) of the
  // pop-up menu with the keyboard, or closes it with Escape for -1 or a greyed
  // entry (which cannot be picked). Returns the texts of the menu that showed.
  QStringList useListMenu(QPoint pos, int entry) {
    QWidget* viewport = list()->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, pos);
    QStringList texts;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      texts << menu->objectName();
      for (QAction* action : menu->actions()) texts << action->text();
      QAction* chosen = entry < 0 ? nullptr : menu->actions().value(entry);
      if (chosen && chosen->isEnabled()) {
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        QTest::keyClick(menu, Qt::Key_Escape);
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    return texts;
  }

  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.running(); }, 60000));
  }
  // The lines of the log after the line that opened the last run.
  QStringList lastRunsLog() {
    const QStringList lines = linesOf(logBox());
    qsizetype start = lines.size();
    while (start > 0 && !lines[start - 1].startsWith(QStringLiteral("—— "))) --start;
    return lines.mid(start);
  }
  // The colour the log shows its line in.
  QColor logColour(int line) {
    const QTextBlock block = logBox()->document()->findBlockByNumber(line);
    return block.begin().fragment().charFormat().foreground().color();
  }
  bool logBold(int line) {
    const QTextBlock block = logBox()->document()->findBlockByNumber(line);
    return block.begin().fragment().charFormat().fontWeight() == QFont::Bold;
  }

  TempDir dir;
  TempDir history;
  Gate gate;
  std::vector<std::string> opened;
  std::optional<QString> picked;
  QStringList questions;             // asked of the user, in order
  bool answer = true;                // what the user answers
  std::function<void()> whileAsked;  // what happens while a question is open
  QtMainController controller;
  MainWindow window;
};

}  // namespace qx::test

#endif  // QX_APP_QT_WINDOW_TEST_FIXTURE_H_
