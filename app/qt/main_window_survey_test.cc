// What the Qt window shows and forwards around a run's look at its tree: the
// path mend option, the question before a run and the dialect counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/qt/window_test_fixture.h"
#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/platform.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::q;
using test::readBytes;
using test::WindowTest;

TEST_F(WindowTest, PathMendOptionIsOnAndForwarded) {
  auto* mend = get<QCheckBox>("选择框2");
  EXPECT_EQ(mend->text(), "修正配置路径");
  EXPECT_TRUE(mend->isChecked());
  QTest::mouseClick(mend, Qt::LeftButton);
  EXPECT_FALSE(controller.fixPaths());
  // A choice the run reads: closed while it goes on.
  file("Envir/a.txt", "DelMonHp a\r\n");
  gate.close();
  startRun(test::Wait::kNo);
  ASSERT_TRUE(QTest::qWaitFor([this] { return controller.task() == Task::kRun; }, 60000));
  EXPECT_FALSE(mend->isEnabled());
  gate.open();
  waitIdle();
  EXPECT_TRUE(mend->isEnabled());
}

TEST_F(WindowTest, AsksBeforeARunOverACopyOfTheEnvirFolder) {
  file("Envir/a.txt", "DelMonHp a\r\n");
  file("Envir - 副本/a.txt", "DelMonHp a\r\n");
  answer = false;
  startRun();
  // The survey's question, asked once it has ended.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !questions.isEmpty(); }, 60000));
  waitIdle();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("找到 2 个 Envir 文件夹")) << questions[0].toStdString();
  EXPECT_TRUE(questions[0].contains(q(displayPath(dir / "Envir - 副本"))));
  EXPECT_EQ(readBytes(dir / "Envir - 副本/a.txt"), gbk("DelMonHp a\r\n"));
  EXPECT_EQ(list()->topLevelItemCount(), 0);

  // Asked again from what the survey found; yes runs.
  answer = true;
  startRun();
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(list()->topLevelItemCount(), 2);
  EXPECT_EQ(readBytes(dir / "Envir - 副本/a.txt"), gbk("QXDelMonHp a \r\n"));
}

TEST_F(WindowTest, DialectCountsShowBesideTheDialectBoxAfterAPreview) {
  auto* counts = get<QLabel>("标签8");
  EXPECT_TRUE(counts->text().isEmpty());
  file("Envir/a.txt", "DOTAUNT\r\n");
  picked = q(dir.path());
  QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
  get<QComboBox>("组合框1")->setCurrentIndex(static_cast<int>(Dialect::kEsp));
  QTest::mouseClick(get<QPushButton>("按钮3"), Qt::LeftButton);
  waitIdle();
  EXPECT_EQ(counts->text(), q(controller.dialectCountsText()));
  EXPECT_FALSE(counts->text().isEmpty());
  // 极限's own commands and ESP chosen: shown in red until 极限 is chosen.
  EXPECT_EQ(counts->palette().color(QPalette::WindowText), QColor(Qt::red));
  get<QComboBox>("组合框1")->setCurrentIndex(static_cast<int>(Dialect::kJixian));
  EXPECT_NE(counts->palette().color(QPalette::WindowText), QColor(Qt::red));
}

}  // namespace
}  // namespace qx
