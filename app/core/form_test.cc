/*
 * Checks the invariants the views rely on in the form table. Each row sits at its own id's index,
 * names are non-empty and unique, and sizes are positive. The "说明" page has a label above a box
 * per dialect, laid out left to right inside the tabs. No two controls of one tab page overlap. A
 * split survives a write and read, and malformed split texts are refused.
 */
#include "app/core/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "convert/dialect.h"

namespace qx::form {
namespace {

TEST(FormTest, EveryControlHasItsOwnNameAndId) {
  std::set<std::string_view> names;
  for (const Control& c : controls()) {
    // Comparing addresses proves the row found by its id is this very row, not just an equal copy.
    EXPECT_EQ(&control(c.id), &c);
    EXPECT_FALSE(c.name.empty());
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GT(c.place.width, 0) << c.name;
    EXPECT_GT(c.place.height, 0) << c.name;
  }
  // Equal to kControlCount only when every one of the names went in as a distinct entry.
  EXPECT_EQ(names.size(), kControlCount);
}

TEST(FormTest, NotesPageHasALabelAndABoxPerDialectSideBySide) {
  ASSERT_EQ(kDialectCount, std::size(kAllDialects));
  const Rect tabs = control(ControlId::kTabs).place;
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    const Control& label = control(notesLabel(i));
    const Control& box = control(notesBox(i));
    EXPECT_EQ(label.kind, Kind::kLabel);
    EXPECT_EQ(box.kind, Kind::kTextBox);
    EXPECT_EQ(label.page, Page::kNotes);
    EXPECT_EQ(box.page, Page::kNotes);
    // The label right above its box, the box left of the next one, inside the tabs.
    EXPECT_EQ(label.place.x, box.place.x);
    EXPECT_EQ(label.place.y + label.place.height, box.place.y);
    // Page places are measured from the tab control's corner, so the right edge is checked against
    // the tabs' width alone.
    EXPECT_LE(box.place.x + box.place.width, tabs.width);
    if (i > 0) {
      const Rect left = control(notesBox(i - 1)).place;
      EXPECT_LT(left.x + left.width, box.place.x);
    }
  }
  EXPECT_EQ(control(notesLabel(0)).name, "标签9");
  EXPECT_EQ(control(notesBox(0)).name, "编辑框3");
  // The last dialect's box must close the table, so nothing was appended after the notes controls.
  EXPECT_EQ(control(notesBox(kDialectCount - 1)).id, controls().back().id);
}

// The controls of a page never overlap, so that both views can place them as
// the form does.
TEST(FormTest, NoTwoControlsOfAPageOverlap) {
  const auto overlap = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  };
  for (const Control& a : controls()) {
    for (const Control& b : controls()) {
      // Controls placed in the window itself (tabs, log, status, progress) are left out of the
      // overlap check.
      if (&a == &b || a.page != b.page || a.page == Page::kWindow) continue;
      EXPECT_FALSE(overlap(a.place, b.place)) << a.name << " " << b.name;
    }
  }
}

TEST(FormTest, SplitIsWrittenAndReadBack) {
  EXPECT_EQ(splitText({400, 200}), "400,200");
  EXPECT_EQ(parseSplit("400,200"), (Split{400, 200}));
  EXPECT_EQ(parseSplit(splitText({1, 99999})), (Split{1, 99999}));
  for (const char* bad :
       {"", "400", "400,", ",200", "0,200", "400,-1", "4x,200", "400,200,1", " 400,200"}) {
    EXPECT_EQ(parseSplit(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qx::form
