#include "app/core/form.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

#include "convert/dialect.h"

namespace qx::form {
namespace {

TEST(FormTest, EveryControlHasItsOwnNameAndId) {
  std::set<std::string_view> names;
  for (const Control& c : controls()) {
    EXPECT_EQ(&control(c.id), &c);
    EXPECT_FALSE(c.name.empty());
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GT(c.place.width, 0) << c.name;
    EXPECT_GT(c.place.height, 0) << c.name;
  }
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
    EXPECT_LE(box.place.x + box.place.width, tabs.width);
    if (i > 0) {
      const Rect left = control(notesBox(i - 1)).place;
      EXPECT_LT(left.x + left.width, box.place.x);
    }
  }
  EXPECT_EQ(control(notesLabel(0)).name, "标签8");
  EXPECT_EQ(control(notesBox(0)).name, "编辑框3");
  EXPECT_EQ(control(notesBox(kDialectCount - 1)).id, controls().back().id);
}

}  // namespace
}  // namespace qx::form
