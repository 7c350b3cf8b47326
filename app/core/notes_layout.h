// Where the page "说明"'s controls go, from the widths their texts need: per
// dialect the label and box of its commands (form.h) and the name and table
// of what each command becomes. A view measures the texts in its own font and
// places the controls; the choices are made here, the same for every view.
//
// A row per dialect, one under the other below the heading "命令对照：": on the
// left the dialect's label and box of commands, on the right its name and
// table. Every box is at least as wide as its longest command and every table
// as its columns (so that "转换为" shows whole at the window's first size);
// the width left over is shared in proportion to what each side needs, so
// that the boxes and tables widen with the window and never narrow as it
// grows. Narrower than the rows need, the tables give up width first (they
// scroll sideways), down to half of theirs, then the boxes.
//
// (The boxes side by side, as high as the page, with the tables at their
// right, would need more than the window's first width, and on a window grown
// into it would narrow some of them.)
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
  int labelHeight = 0;  // a label over a box, a name over a table, the heading
  int gap = 0;          // between a box and its table
  int rowGap = 0;       // between one row and the next
};

struct NotesPlaces {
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
