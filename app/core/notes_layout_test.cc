#include "app/core/notes_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/core/form.h"

namespace qx::form {
namespace {

// Widths as the Windows window measures them at 96 dots per inch: the 极限
// list's "<$GODBLESSITEM1>...<$GODBLESSITEM12>" the widest command, the ESP
// table's "<$ATTACKMONSTER_MAX_HP>" the widest first column.
NotesNeeds typicalNeeds() {
  static_assert(kDialectCount == 3);
  NotesNeeds needs;
  needs.boxes = {190, 262, 142};
  needs.labels = {130, 128, 126};
  needs.columns = {{{178, 132}, {170, 140}, {150, 120}}};
  needs.tableFrame = 21;
  return needs;
}

constexpr NotesMetrics kMetrics = {.labelHeight = 24, .gap = 12, .rowGap = 4};

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::vector<Rect> allOf(const NotesPlaces& p) {
  std::vector<Rect> all = {p.heading};
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    all.insert(all.end(), {p.labels[i], p.boxes[i], p.names[i], p.tables[i]});
  }
  return all;
}

// The page's width at the window's first size (808), grown a little, and
// maximised on a small and a large screen: every text whole, each command
// box at least as wide as its longest command and each table as its columns,
// nothing outside the page or over anything else.
TEST(NotesLayoutTest, EveryTextWholeAtEveryWidthTheWindowTakes) {
  const NotesNeeds needs = typicalNeeds();
  for (const int width : {605, 808, 984, 1900}) {
    const Rect area = {16, 48, width, 384};
    const NotesPlaces p = layOutNotes(area, needs, kMetrics);
    const std::string where = std::to_string(width);
    const std::vector<Rect> all = allOf(p);
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_TRUE(inside(all[i], area)) << where << " " << i;
      EXPECT_GT(all[i].width, 0) << where << " " << i;
      EXPECT_GT(all[i].height, 0) << where << " " << i;
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(overlap(all[i], all[j])) << where << " " << i << " " << j;
      }
    }
    for (std::size_t i = 0; i < kDialectCount; ++i) {
      EXPECT_GE(p.boxes[i].width, needs.boxes[i]) << where << " " << i;
      EXPECT_GE(p.labels[i].width, needs.labels[i]) << where << " " << i;
      // A label right over its box, a name over its table.
      EXPECT_EQ(p.labels[i].y + p.labels[i].height, p.boxes[i].y) << where;
      EXPECT_EQ(p.labels[i].x, p.boxes[i].x) << where;
      EXPECT_EQ(p.names[i].x, p.tables[i].x) << where;
      EXPECT_EQ(p.names[i].y + p.names[i].height, p.tables[i].y) << where;
      // Both columns whole, the last one filling the table's inside.
      EXPECT_EQ(p.columns[i][0], needs.columns[i][0]) << where;
      EXPECT_GE(p.columns[i][1], needs.columns[i][1]) << where;
      EXPECT_EQ(p.columns[i][0] + p.columns[i][1] + needs.tableFrame, p.tables[i].width) << where;
    }
    // Nothing left over at the right: the page is used to its edge.
    EXPECT_EQ(p.tables[0].x + p.tables[0].width, area.x + area.width) << where;
  }
}

TEST(NotesLayoutTest, ARowPerDialectItsBoxBesideItsTable) {
  const Rect area = {16, 48, 808, 384};
  const NotesPlaces p = layOutNotes(area, typicalNeeds(), kMetrics);
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    EXPECT_EQ(p.boxes[i].y, p.tables[i].y);
    EXPECT_EQ(p.boxes[i].height, p.tables[i].height);
    EXPECT_EQ(p.boxes[i].x, area.x);
    EXPECT_GT(p.tables[i].x, p.boxes[i].x + p.boxes[i].width);
    if (i > 0) {
      EXPECT_GE(p.labels[i].y, p.boxes[i - 1].y + p.boxes[i - 1].height);
    }
  }
  EXPECT_EQ(p.boxes.back().y + p.boxes.back().height, area.y + area.height);
}

// Growing the page widens every box and table, from below what the rows need
// too; it never narrows one.
TEST(NotesLayoutTest, WidensWithThePage) {
  const NotesNeeds needs = typicalNeeds();
  for (const int from : {500, 808, 1000}) {
    const NotesPlaces narrow = layOutNotes({0, 0, from, 384}, needs, kMetrics);
    const NotesPlaces wide = layOutNotes({0, 0, from + 150, 384}, needs, kMetrics);
    for (std::size_t i = 0; i < kDialectCount; ++i) {
      EXPECT_GT(wide.boxes[i].width, narrow.boxes[i].width) << from << " " << i;
      EXPECT_GT(wide.tables[i].width, narrow.tables[i].width) << from << " " << i;
      EXPECT_GT(wide.columns[i][1], narrow.columns[i][1]) << from << " " << i;
    }
  }
}

// Narrower than the rows need (a window shrunk below its first size), a table
// scrolls sideways before a command box breaks a name; nothing leaves the page.
TEST(NotesLayoutTest, TooNarrowTheTablesGiveWayFirst) {
  const NotesNeeds needs = typicalNeeds();
  const Rect area = {0, 0, 560, 300};
  const NotesPlaces p = layOutNotes(area, needs, kMetrics);
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    EXPECT_EQ(p.boxes[i].width, 262) << i;
    EXPECT_TRUE(inside(p.tables[i], area)) << i;
    EXPECT_GE(p.columns[i][1], needs.columns[i][1]) << i;
  }
  // Far too narrow: still inside, nothing of negative size.
  const NotesPlaces tiny = layOutNotes({0, 0, 100, 50}, needs, kMetrics);
  for (const Rect& r : allOf(tiny)) {
    EXPECT_GE(r.width, 0);
    EXPECT_GE(r.height, 0);
    EXPECT_LE(r.x + r.width, 100);
  }
}

}  // namespace
}  // namespace qx::form
