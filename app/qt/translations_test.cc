#include "app/qt/translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <string>

namespace qx {
namespace {

// What the user reads on a button: its text without the "(&Y)" of its key.
QString shownText(const QAbstractButton* button) {
  QString text = button->text();
  const qsizetype key = text.indexOf(QStringLiteral("(&"));
  if (key >= 0) text.truncate(key);
  return text.remove(QLatin1Char('&')).trimmed();
}

TEST(TranslationsTest, QuestionsAskWithChineseButtons) {
  ASSERT_TRUE(installQtTranslations());
  EXPECT_TRUE(installQtTranslations());  // once is enough; again changes nothing
  QMessageBox box(QMessageBox::Question, QStringLiteral("QX"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(shownText(box.button(QMessageBox::Yes)), QStringLiteral("是"));
  EXPECT_EQ(shownText(box.button(QMessageBox::No)), QStringLiteral("否"));
}

}  // namespace
}  // namespace qx
