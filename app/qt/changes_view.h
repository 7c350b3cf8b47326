// The changes of one converted file on Qt: its unified diff, as the command
// line's --diff writes it, in a monospace font that shows Chinese, removals
// red, additions green, hunk lines blue.
#ifndef QX_APP_QT_CHANGES_VIEW_H_
#define QX_APP_QT_CHANGES_VIEW_H_

#include <QDialog>
#include <QString>

#include "app/core/main_controller.h"

class QPlainTextEdit;

namespace qx {

// The object name of the changes view and of its text box, by which tests find them.
inline constexpr char kChangesViewName[] = "改动";
inline constexpr char kChangesTextName[] = "改动文本";

// Fills the box with the diff's lines, each coloured by its mark.
void showDiff(QPlainTextEdit* box, const QString& diff);

// A window of its own, not modal, that deletes itself when closed.
QDialog* openChangesView(const RowChanges& changes, QWidget* parent);

}  // namespace qx

#endif  // QX_APP_QT_CHANGES_VIEW_H_
