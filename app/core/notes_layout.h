// Where the page "说明"'s controls go, from the widths their texts need: per
// dialect the label and box of its commands (form.h) and the name and table
// of what each command becomes. A view measures the texts in its own font and
// places the controls; the choices are made here, the same for every view.
//
// Two arrangements, the first that fits the page's width:
//  - side by side: the command boxes in a row, as high as the page, and right
//    of them the tables one above the other under the heading "命令对照：";
//  - in rows: a row per dialect, its command box on the left and its table on
//    the right, under the heading.
// Every box is at least as wide as its longest command and every table as wide
// as its columns; what width is left over is shared out in proportion to what
// each needs, so that the page widens with the window. Narrower than the rows
// need, the tables give up width first (they scroll sideways), then the boxes.
#ifndef QX_APP_CORE_NOTES_LAYOUT_H_
#define QX_APP_CORE_NOTES_LAYOUT_H_

#include <array>

#include "app/core/form.h"

namespace qx::form {

// What the page's texts need, in the view's pixels, per dialect in the order
// of kAllDialects.
struct NotesNeeds {
  // A command box's outer width that shows its longest line whole, its frame,
  // margins and scroll bar included.
  std::array<int, kDialectCount> boxes{};
  // A label's width for its caption.
  std::array<int, kDialectCount> labels{};
  // A table's columns' widths for their texts and headings whole.
  std::array<std::array<int, 2>, kDialectCount> columns{};
  // What a table adds around its columns: its frame and vertical scroll bar.
  int tableFrame = 0;
};

// The heights and gaps of the page, in the view's pixels.
struct NotesMetrics {
  int labelHeight = 0;  // a label over a box, and the heading
  int nameHeight = 0;   // a dialect's name over its table
  int gap = 0;          // between boxes and tables side by side
  int rowGap = 0;       // between one table (or row) and the next below it
};

enum class NotesArrangement { kSideBySide, kInRows };

struct NotesPlaces {
  NotesArrangement arrangement = NotesArrangement::kSideBySide;
  Rect heading;
  std::array<Rect, kDialectCount> labels{};
  std::array<Rect, kDialectCount> boxes{};
  std::array<Rect, kDialectCount> names{};
  std::array<Rect, kDialectCount> tables{};
  // Each table's columns: the first as its texts need, the last filling the
  // rest of the table's inside.
  std::array<std::array<int, 2>, kDialectCount> columns{};
};

// The places of the page's controls inside `area` (the page less its margins).
NotesPlaces layOutNotes(Rect area, const NotesNeeds& needs, const NotesMetrics& metrics);

}  // namespace qx::form

#endif  // QX_APP_CORE_NOTES_LAYOUT_H_
