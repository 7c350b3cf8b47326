#include "app/win32/window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::win32 {
namespace {

using form::ControlId;

int scaled(int formPixels, int dpi) {
  return (formPixels * dpi + 48) / 96;
}

// The form's client area: its window's size less a frame of 16 × 39 form
// pixels.
Size formClientAt(int dpi) {
  return {scaled(form::kWindow.width - 16, dpi), scaled(form::kWindow.height - 39, dpi)};
}

bool inside(const form::Rect& inner, const form::Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool overlap(const form::Rect& a, const form::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string named(ControlId id) {
  return std::string(form::control(id).name);
}

TEST(WindowLayoutTest, TheFormsOwnSizeGivesTheFormsPlaces) {
  for (const int dpi : {96, 120, 144, 192}) {
    const Layout layout = layOut(formClientAt(dpi), formClientAt(dpi), dpi);
    const form::Rect tabs = form::control(ControlId::kTabs).place;
    for (const form::Control& c : form::controls()) {
      form::Rect want = c.place;
      if (c.page != form::Page::kWindow) {
        want.x += tabs.x;
        want.y += tabs.y;
      }
      want = {scaled(want.x, dpi), scaled(want.y, dpi), scaled(want.width, dpi),
              scaled(want.height, dpi)};
      EXPECT_EQ(layout.places[form::indexOf(c.id)], want) << named(c.id) << " at " << dpi;
    }
    EXPECT_EQ(layout.columns[0], scaled(form::kListColumnWidth, dpi));
    EXPECT_EQ(layout.columns[1], scaled(form::kListColumnWidth, dpi));
  }
}

TEST(WindowLayoutTest, EverySizeKeepsEveryControlWholeAndApart) {
  for (const int dpi : {96, 144}) {
    const Size form = formClientAt(dpi);
    const Size least = minimumClient(form, dpi);
    const Size sizes[] = {least,
                          {least.width + 1, least.height + 1},
                          {form.width - 100, form.height + 3},
                          {form.width + 1, form.height - 1},
                          {form.width * 2, form.height},
                          {form.width, form.height * 2},
                          {1920, 1080},
                          {3840, 2100}};
    for (const Size size : sizes) {
      const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " at " + std::to_string(dpi);
      const Layout layout = layOut(size, form, dpi);
      const form::Rect client{0, 0, size.width, size.height};
      const form::Rect tabs = layout.places[form::indexOf(ControlId::kTabs)];
      for (const form::Control& c : form::controls()) {
        const form::Rect r = layout.places[form::indexOf(c.id)];
        EXPECT_GT(r.width, 0) << named(c.id) << " " << where;
        EXPECT_GT(r.height, 0) << named(c.id) << " " << where;
        EXPECT_TRUE(inside(r, c.page == form::Page::kWindow ? client : tabs))
            << named(c.id) << " " << where;
        // Controls of one page, or both below the tabs, never cover each other.
        for (const form::Control& other : form::controls()) {
          if (&other >= &c || other.page != c.page) continue;
          EXPECT_FALSE(overlap(r, layout.places[form::indexOf(other.id)]))
              << named(c.id) << " and " << named(other.id) << " " << where;
        }
      }
      // The list's columns fill its width as they do in the form.
      const form::Rect list = layout.places[form::indexOf(ControlId::kResultList)];
      EXPECT_EQ(layout.columns[0] + layout.columns[1],
                list.width - scaled(form::control(ControlId::kResultList).place.width, dpi) +
                    2 * scaled(form::kListColumnWidth, dpi))
          << where;
      EXPECT_LE(layout.columns[1] - layout.columns[0], 1) << where;
    }
  }
}

// "记录" and "保存日志" below the log, under its right end, at every size:
// whole, clear of every control outside the tabs, the status line and the
// progress row still there beside them.
TEST(WindowLayoutTest, TheLogsButtonsStayWholeAndApart) {
  for (const int dpi : {96, 144}) {
    const Size form = formClientAt(dpi);
    const Size least = minimumClient(form, dpi);
    for (const Size size : {least, form, Size{form.width * 2, form.height * 2}}) {
      const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " at " + std::to_string(dpi);
      Layout layout = layOut(size, form, dpi);
      const LogButtonPlaces buttons = placeLogButtons(layout, dpi);
      const form::Rect client{0, 0, size.width, size.height};
      const form::Rect log = layout.places[form::indexOf(ControlId::kLog)];
      EXPECT_EQ(buttons.saveLog.x + buttons.saveLog.width, log.x + log.width) << where;
      EXPECT_EQ(buttons.history.y, buttons.saveLog.y) << where;
      EXPECT_FALSE(overlap(buttons.history, buttons.saveLog)) << where;
      for (const form::Rect& button : {buttons.history, buttons.saveLog}) {
        EXPECT_TRUE(inside(button, client)) << where;
        EXPECT_GE(button.y, log.y + log.height) << where;
        for (const form::Control& c : form::controls()) {
          if (c.page != form::Page::kWindow) continue;
          EXPECT_FALSE(overlap(button, layout.places[form::indexOf(c.id)]))
              << named(c.id) << " " << where;
        }
      }
      for (const ControlId id :
           {ControlId::kStatus, ControlId::kProgressLabel, ControlId::kProgressBar}) {
        const form::Rect r = layout.places[form::indexOf(id)];
        EXPECT_GE(r.width, scaled(200, dpi)) << named(id) << " " << where;
        EXPECT_GE(r.x, 0) << named(id) << " " << where;
      }
    }
  }
}

TEST(WindowLayoutTest, GrowingSharesTheHeightShrinkingStopsAtTheLeast) {
  const Size form = formClientAt(96);
  const Layout grown = layOut({form.width + 100, form.height + 50}, form, 96);
  const auto at = [](const Layout& l, ControlId id) { return l.places[form::indexOf(id)]; };
  EXPECT_EQ(at(grown, ControlId::kTabs), (form::Rect{8, 16, 924, 456}));
  EXPECT_EQ(at(grown, ControlId::kResultList), (form::Rect{16, 152, 908, 315}));
  EXPECT_EQ(at(grown, ControlId::kDirectoryBox), (form::Rect{88, 64, 532, 24}));
  EXPECT_EQ(at(grown, ControlId::kBrowseButton), (form::Rect{628, 64, 80, 24}));
  EXPECT_EQ(at(grown, ControlId::kStartButton), (form::Rect{366, 100, 74, 28}));
  EXPECT_EQ(at(grown, ControlId::kLog), (form::Rect{8, 474, 924, 118}));
  EXPECT_EQ(at(grown, ControlId::kStatus), (form::Rect{11, 596, 923, 19}));
  EXPECT_EQ(at(grown, ControlId::kProgressBar), (form::Rect{720, 620, 212, 16}));
  EXPECT_EQ(grown.columns, (std::array<int, 2>{450, 450}));

  // Below the least size, the places of the least size: the window clips
  // them rather than crushing them.
  const Size least = minimumClient(form, 96);
  EXPECT_EQ(least, (Size{form.width - kShrinkLimit.width, form.height - kShrinkLimit.height}));
  const Layout smallest = layOut(least, form, 96);
  const Layout tiny = layOut({10, 10}, form, 96);
  EXPECT_EQ(tiny.places, smallest.places);
  EXPECT_EQ(tiny.columns, smallest.columns);
  // Shrinking, the log keeps its height and the list gives it up.
  EXPECT_EQ(at(smallest, ControlId::kLog).height, 93);
  EXPECT_EQ(at(smallest, ControlId::kResultList).height, 290 - kShrinkLimit.height);
}

// The split the user dragged: the log takes its share of the height it shares
// with the tabs, the list and the page "说明"'s boxes give or take the same,
// and both keep some height whatever the split says.
TEST(WindowLayoutTest, SplitMovesTheLineBetweenTabsAndLog) {
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    const Size form = formClientAt(dpi);
    const Layout plain = layOut(form, form, dpi);
    const auto at = [](const Layout& l, ControlId id) { return l.places[form::indexOf(id)]; };
    const int shared = at(plain, ControlId::kTabs).height + at(plain, ControlId::kLog).height;
    Layout half = plain;
    applySplit(half, {1, 1}, dpi);
    const int gave = at(plain, ControlId::kLog).height - at(half, ControlId::kLog).height;
    EXPECT_EQ(at(half, ControlId::kLog).height, shared / 2);
    EXPECT_EQ(at(half, ControlId::kLog).y + at(half, ControlId::kLog).height,
              at(plain, ControlId::kLog).y + at(plain, ControlId::kLog).height);
    for (const ControlId id : {ControlId::kTabs, ControlId::kResultList, form::notesBox(0)}) {
      EXPECT_EQ(at(half, id).height, at(plain, id).height + gave) << named(id);
    }
    // The band to drag lies between the list and the log.
    const form::Rect band = splitBand(half, dpi);
    EXPECT_GE(band.y, at(half, ControlId::kResultList).y + at(half, ControlId::kResultList).height);
    EXPECT_EQ(band.y + band.height, at(half, ControlId::kLog).y);
    EXPECT_FALSE(overlap(band, at(half, ControlId::kLog)));

    // Too much either way: the log keeps two lines, the list some rows.
    Layout logOnly = plain;
    applySplit(logOnly, {1, 1000}, dpi);
    EXPECT_EQ(at(logOnly, ControlId::kResultList).height, scaled(60, dpi));
    Layout listOnly = plain;
    applySplit(listOnly, {1000, 1}, dpi);
    EXPECT_EQ(at(listOnly, ControlId::kLog).height, scaled(40, dpi));
  }
}

// The page "说明"'s controls share the tab control's page: from the form's
// first label there to the tab control's right margin, down to the bottom of
// the command boxes, which follow the list; the page's width is the form's
// 808 pixels at its size and takes every pixel the window grows by.
TEST(NotesAreaTest, ThePageInsideTheTabsGrowingWithTheWindow) {
  for (const int dpi : {96, 144}) {
    const Size form = formClientAt(dpi);
    for (const Size client :
         {form, Size{form.width + 300, form.height + 200}, minimumClient(form, dpi)}) {
      const std::string where = std::to_string(dpi) + " " + std::to_string(client.width) + "x" +
                                std::to_string(client.height);
      const Layout layout = layOut(client, form, dpi);
      const form::Rect area = notesArea(layout, dpi);
      const form::Rect& tabs = layout.places[form::indexOf(ControlId::kTabs)];
      const form::Rect& box = layout.places[form::indexOf(form::notesBox(0))];
      EXPECT_TRUE(inside(area, tabs)) << where;
      EXPECT_EQ(area.y + area.height, box.y + box.height) << where;
      EXPECT_EQ(area.width, scaled(808, dpi) + client.width - form.width) << where;
    }
  }
  // Never a negative width, however small the client area is made.
  EXPECT_GE(notesArea(layOut({1, 1}, formClientAt(96), 96), 96).width, 0);
}

}  // namespace
}  // namespace qx::win32
