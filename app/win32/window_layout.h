// Where the controls of the form go for a given size of the window's client
// area, in pixels: the form's own places when the client area is as large as
// the form's, and otherwise the same controls moved and stretched so that the
// directory box, the list and the boxes below the tabs take the new width,
// the list and the log share the new height, and buttons keep their size.
//
// Plain arithmetic on rectangles, kept apart from the window so that it can be
// checked for every size without one.
#ifndef QX_APP_WIN32_WINDOW_LAYOUT_H_
#define QX_APP_WIN32_WINDOW_LAYOUT_H_

#include <array>

#include "app/core/form.h"

namespace qx::win32 {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Layout {
  // Indexed by form::indexOf(ControlId); each in the client area (a page's
  // controls too, not relative to the tab control). The dialect box has its
  // closed height.
  std::array<form::Rect, form::kControlCount> places;
  // The widths of the list's two columns, which share its width.
  std::array<int, 2> columns;
};

// How much smaller than the form's client area, in form pixels (96 dots per
// inch), the client area may become: every control then still shows whole,
// the list some rows and the directory box a path.
inline constexpr Size kShrinkLimit = {224, 194};

// The places for a client area of `client` pixels, when the form's window has
// a client area of `formClient` pixels at `dpi` dots per inch (the form's
// window size at that DPI less the window's frame). A client area smaller than
// the smallest one counts as the smallest.
Layout layOut(Size client, Size formClient, int dpi);

// The part of the client area the page "说明"'s controls share (see
// app/core/notes_layout.h): from the form's first label on the page across the
// rest of the tab control's width, down to the bottom of the form's command
// boxes, which take the list's height.
form::Rect notesArea(const Layout& layout, int dpi);

// The places of the buttons "记录" and "保存日志", side by side at the right
// end of the rows below the log, their right edge under the log's; the status
// line and the progress label made narrower and the progress bar moved left
// so that they stay clear of them.
struct LogButtonPlaces {
  form::Rect history;
  form::Rect saveLog;
};
LogButtonPlaces placeLogButtons(Layout& layout, int dpi);

// Moves the line between the tabs and the log so that the log takes
// split.log / (split.pages + split.log) of the height the two share (the
// user's drag, remembered); the list, the tabs and the page "说明"'s boxes
// take the rest. Each keeps some height whatever the split says.
void applySplit(Layout& layout, form::Split split, int dpi);

// The band between the tabs and the log that can be dragged, in the client
// area: the gap between them and the tab control's lower margin below the
// list.
form::Rect splitBand(const Layout& layout, int dpi);

// The smallest client area, in pixels, for the same `formClient` and `dpi`.
Size minimumClient(Size formClient, int dpi);

}  // namespace qx::win32

#endif  // QX_APP_WIN32_WINDOW_LAYOUT_H_
