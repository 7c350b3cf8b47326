#include "app/win32/window_layout.h"

#include <algorithm>

namespace qx::win32 {

namespace {

using form::ControlId;

// Form pixels at `dpi`, rounded as the window system rounds.
int scaled(int formPixels, int dpi) {
  const long long product = static_cast<long long>(formPixels) * dpi;
  const long long half = product >= 0 ? 48 : -48;
  return static_cast<int>((product + half) / 96);
}

// How a control moves and stretches with the extra width and the extra
// heights of the list and of the log.
struct Follow {
  bool moveRight = false;  // keeps its distance to the right edge
  bool widen = false;      // takes the extra width
  bool belowList = false;  // moves down as the list grows
  bool heightenWithList = false;
  bool belowLog = false;  // moves down as the log grows
  bool heightenWithLog = false;
};

Follow followOf(const form::Control& control) {
  // The page "说明"'s command boxes take the list's height.
  if (control.page == form::Page::kNotes && control.kind == form::Kind::kTextBox) {
    return {.heightenWithList = true};
  }
  switch (control.id) {
    case ControlId::kTabs:
    case ControlId::kResultList:
      return {.widen = true, .heightenWithList = true};
    case ControlId::kDirectoryBox:
    case ControlId::kDialectCounts:
      return {.widen = true};
    case ControlId::kBrowseButton:
      return {.moveRight = true};
    case ControlId::kLog:
      return {.widen = true, .belowList = true, .heightenWithLog = true};
    case ControlId::kStatus:
    case ControlId::kProgressLabel:
      return {.widen = true, .belowList = true, .belowLog = true};
    case ControlId::kProgressBar:
      return {.moveRight = true, .belowList = true, .belowLog = true};
    default:
      return {};
  }
}

}  // namespace

Layout layOut(Size client, Size formClient, int dpi) {
  const Size least = minimumClient(formClient, dpi);
  const int extraWidth = std::max(client.width, least.width) - formClient.width;
  const int extraHeight = std::max(client.height, least.height) - formClient.height;
  // Growing, the list and the log share the height; shrinking, the list
  // gives it up, the log keeps the lines it shows in the form.
  const int listGrows = extraHeight >= 0 ? extraHeight - extraHeight / 2 : extraHeight;
  const int logGrows = extraHeight - listGrows;

  const form::Rect tabs = form::control(ControlId::kTabs).place;
  Layout layout{};
  for (const form::Control& c : form::controls()) {
    form::Rect p = c.place;
    if (c.page != form::Page::kWindow) {
      p.x += tabs.x;
      p.y += tabs.y;
    }
    form::Rect r{scaled(p.x, dpi), scaled(p.y, dpi), scaled(p.width, dpi), scaled(p.height, dpi)};
    const Follow f = followOf(c);
    if (f.moveRight) r.x += extraWidth;
    if (f.widen) r.width += extraWidth;
    if (f.belowList) r.y += listGrows;
    if (f.heightenWithList) r.height += listGrows;
    if (f.belowLog) r.y += logGrows;
    if (f.heightenWithLog) r.height += logGrows;
    layout.places[form::indexOf(c.id)] = r;
  }
  const int column = scaled(form::kListColumnWidth, dpi);
  layout.columns = {column + extraWidth / 2, column + extraWidth - extraWidth / 2};
  return layout;
}

form::Rect notesArea(const Layout& layout, int dpi) {
  const form::Rect& tabs = layout.places[form::indexOf(ControlId::kTabs)];
  const form::Rect& label = layout.places[form::indexOf(form::notesLabel(0))];
  const form::Rect& box = layout.places[form::indexOf(form::notesBox(0))];
  const int right = tabs.x + tabs.width - scaled(8, dpi);
  return {label.x, label.y, std::max(0, right - label.x), box.y + box.height - label.y};
}

LogButtonPlaces placeLogButtons(Layout& layout, int dpi) {
  const auto at = [&layout](ControlId id) -> form::Rect& {
    return layout.places[form::indexOf(id)];
  };
  const form::Rect& log = at(ControlId::kLog);
  form::Rect& status = at(ControlId::kStatus);
  form::Rect& progress = at(ControlId::kProgressLabel);
  form::Rect& bar = at(ControlId::kProgressBar);
  const int width = scaled(76, dpi);
  const int height = scaled(26, dpi);
  const int gap = scaled(6, dpi);
  // Across the status line's and the progress row's height, in its middle.
  const int rows = progress.y + progress.height - status.y;
  const int top = status.y + std::max(0, rows - height) / 2;
  LogButtonPlaces places{};
  places.saveLog = {log.x + log.width - width, top, width, height};
  places.history = {places.saveLog.x - gap - width, top, width, height};
  const int room = places.history.x - gap;
  status.width = std::max(0, std::min(status.width, room - status.x));
  bar.x = std::min(bar.x, room - bar.width);
  progress.width = std::max(0, std::min(progress.width, bar.x - gap - progress.x));
  return places;
}

void applySplit(Layout& layout, form::Split split, int dpi) {
  if (split.pages <= 0 || split.log <= 0) return;
  form::Rect& log = layout.places[form::indexOf(ControlId::kLog)];
  const form::Rect& list = layout.places[form::indexOf(ControlId::kResultList)];
  const int shared = layout.places[form::indexOf(ControlId::kTabs)].height + log.height;
  const long long wanted = static_cast<long long>(shared) * split.log / (split.pages + split.log);
  // The log keeps two lines, the list a few rows.
  const int least = scaled(40, dpi);
  const int most = std::max(least, log.height + list.height - scaled(60, dpi));
  const int height = std::clamp(static_cast<int>(wanted), least, most);
  const int gives = log.height - height;  // to the list and the controls that follow it
  for (const form::Control& c : form::controls()) {
    if (followOf(c).heightenWithList) layout.places[form::indexOf(c.id)].height += gives;
  }
  log.y += gives;
  log.height = height;
}

form::Rect splitBand(const Layout& layout, int dpi) {
  const form::Rect& tabs = layout.places[form::indexOf(ControlId::kTabs)];
  const form::Rect& list = layout.places[form::indexOf(ControlId::kResultList)];
  const form::Rect& log = layout.places[form::indexOf(ControlId::kLog)];
  const int top = std::max(tabs.y + tabs.height - scaled(4, dpi), list.y + list.height);
  const int below = std::max(log.y, top + 1);
  return {log.x, top, log.width, below - top};
}

Size minimumClient(Size formClient, int dpi) {
  return {formClient.width - scaled(kShrinkLimit.width, dpi),
          formClient.height - scaled(kShrinkLimit.height, dpi)};
}

}  // namespace qx::win32
