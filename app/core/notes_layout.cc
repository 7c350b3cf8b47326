#include "app/core/notes_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "app/core/form.h"

namespace qx::form {

namespace {

constexpr int kCount = static_cast<int>(kDialectCount);

// A command box's width: its longest command's, or its caption's if wider.
int boxNeed(const NotesNeeds& needs, std::size_t i) {
  return std::max(needs.boxes[i], needs.labels[i]);
}

// The width of the widest table with both its columns whole.
int tableNeed(const NotesNeeds& needs) {
  int widest = 0;
  for (const auto& columns : needs.columns) widest = std::max(widest, columns[0] + columns[1]);
  return widest + needs.tableFrame;
}

// `need` and its share, in proportion, of `extra` shared over `total`.
int withShare(int need, int extra, int total) {
  if (total <= 0 || extra <= 0) return need;
  return need + static_cast<int>(static_cast<long long>(extra) * need / total);
}

// Share `i` of `count` of the span from `top`, `height` high: its top and bottom.
std::array<int, 2> share(int top, int height, int i, int count) {
  return {top + height * i / count, top + height * (i + 1) / count};
}

void fillColumns(NotesPlaces& places, const NotesNeeds& needs) {
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    const int first = needs.columns[i][0];
    const int inside = places.tables[i].width - needs.tableFrame;
    places.columns[i] = {first, std::max(needs.columns[i][1], inside - first)};
  }
}

}  // namespace

NotesPlaces layOutNotes(Rect area, const NotesNeeds& needs, const NotesMetrics& metrics) {
  int left = 0;
  for (std::size_t i = 0; i < kDialectCount; ++i) left = std::max(left, boxNeed(needs, i));
  const int table = tableNeed(needs);
  const int room = std::max(0, area.width - metrics.gap);
  int leftWidth = 0;
  if (left + table <= room) {
    leftWidth = withShare(left, room - left - table, left + table);
  } else {
    // Short of width, a table scrolls sideways down to half its width before
    // a command box gives up any.
    leftWidth = std::max(0, std::min(left, room - table / 2));
  }
  const int right = area.x + leftWidth + metrics.gap;
  const int width = std::max(0, area.x + area.width - right);

  NotesPlaces places;
  places.heading = {right, area.y, width, metrics.labelHeight};
  const int top = area.y + metrics.labelHeight;
  const int height = std::max(0, area.height - metrics.labelHeight);
  for (int i = 0; i < kCount; ++i) {
    const auto [from, to] = share(top, height, i, kCount);
    const int below = to - (i + 1 < kCount ? metrics.rowGap : 0) - from - metrics.labelHeight;
    const auto at = static_cast<std::size_t>(i);
    // The name as high as the label, so that box and table start level.
    places.labels[at] = {area.x, from, leftWidth, metrics.labelHeight};
    places.boxes[at] = {area.x, from + metrics.labelHeight, leftWidth, std::max(0, below)};
    places.names[at] = {right, from, width, metrics.labelHeight};
    places.tables[at] = {right, from + metrics.labelHeight, width, std::max(0, below)};
  }
  fillColumns(places, needs);
  return places;
}

}  // namespace qx::form
