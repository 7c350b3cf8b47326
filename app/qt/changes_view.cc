/*
 * Shows one converted file's changes in a window of its own. openChangesView builds a read-only,
 * unwrapped text box in a dialog and hands the diff text to showDiff. showDiff writes the diff
 * line by line, each with the format formatOf picks for that line's kind.
 */
#include "app/qt/changes_view.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <string>
#include <string_view>

#include "app/core/form.h"
#include "app/core/shown_text.h"

namespace qx {
namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How a line of the diff shows.
QTextCharFormat formatOf(DiffLine kind) {
  // Context lines keep this empty format, which is the text box's own look.
  QTextCharFormat format;
  switch (kind) {
    case DiffLine::kHeader:
      format.setFontWeight(QFont::Bold);
      break;
    case DiffLine::kHunk:
      format.setForeground(QColor(0x00, 0x60, 0xa0));
      break;
    case DiffLine::kRemoved:
      format.setForeground(QColor(0xb0, 0x00, 0x00));
      format.setBackground(QColor(0xff, 0xec, 0xec));
      break;
    case DiffLine::kAdded:
      format.setForeground(QColor(0x00, 0x70, 0x00));
      format.setBackground(QColor(0xe6, 0xff, 0xe6));
      break;
    case DiffLine::kNote:
      format.setForeground(Qt::darkGray);
      format.setFontItalic(true);
      break;
    case DiffLine::kContext:
      break;
  }
  return format;
}

// A fixed-pitch font; Chinese falls back to a monospace CJK face when the
// system's fixed font has none.
QFont diffFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The system's fixed font stays first; the other faces are tried only for characters it lacks.
  font.setFamilies({font.family(), QStringLiteral("Noto Sans Mono CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei Mono"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace

void showDiff(QPlainTextEdit* box, const QString& diff) {
  box->clear();
  QTextCursor cursor(box->document());
  QStringList lines = diff.split(QLatin1Char('\n'));
  // A diff that ends in a line break splits into a trailing empty string; dropping it keeps an
  // empty last line out of the box.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The cleared document already holds one empty block, so the first line goes into it and each
    // later line opens a new one.
    if (i > 0) cursor.insertBlock();
    cursor.insertText(lines[i], formatOf(diffLineKind(lines[i].toStdString())));
  }
  // Moves back to the start so the view opens at the diff's first line.
  box->moveCursor(QTextCursor::Start);
}

QDialog* openChangesView(const RowChanges& changes, QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QString::fromUtf8(kChangesViewName));
  // The dialog is freed when it closes, so the returned pointer must not be used after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(fromUtf8(form::kChangesTitle) + fromUtf8(changes.label));
  auto* box = new QPlainTextEdit(dialog);
  box->setObjectName(QString::fromUtf8(kChangesTextName));
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setFont(diffFont());
  showDiff(box, fromUtf8(changes.diff()));
  // Named in Chinese whatever translations Qt has.
  auto* buttons = new QDialogButtonBox(dialog);
  // With this role, a click on the button makes the box emit rejected, and the connection below
  // turns that signal into close().
  buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(box);
  layout->addWidget(buttons);
  dialog->resize(800, 560);
  // Uses show, not exec: the call returns at once and the dialog stays open beside the window.
  dialog->show();
  return dialog;
}

}  // namespace qx
