// The form of the main window "窗口", shared by every view: each control's
// name, place and size (in pixels at 96 dots per inch), caption, and the way it
// follows when the window is made larger than the form. The views only turn
// this table into their toolkit's controls, so that they look alike.
#ifndef QX_APP_FORM_H_
#define QX_APP_FORM_H_

#include <span>
#include <string>
#include <string_view>

#include "convert/dialect.h"

namespace qx::form {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// Where a control lies: in the window, or on a page of "选择夹1", where its
// place is measured from the tab control's corner.
enum class Page { kWindow, kReplace, kNotes };

// Which way a control follows when the window is made larger than the form.
enum Grow : unsigned {
  kFixed = 0,
  kWiden = 1,
  kHeighten = 2,
  kFollowBottom = 4,
};

struct Control {
  std::string_view name;  // the form's name ("编辑框1"), UTF-8
  Page page;
  Rect place;
  unsigned grow;
  std::string_view text;  // the caption, UTF-8; empty for none
};

inline constexpr std::string_view kWindowName = "窗口";
inline constexpr std::string_view kTitle = "QX脚本替换 V1.3.4";
// The window's place and size; it opens there and may only grow from it.
inline constexpr Rect kWindow = {50, 50, 858, 626};
inline constexpr std::string_view kTabs = "选择夹1";
inline constexpr std::string_view kTabTexts[] = {"目录替换", "说明"};
inline constexpr std::string_view kListColumns[] = {"文件路径", "备份路径"};
inline constexpr int kListColumnWidth = 400;
inline constexpr std::string_view kListMenuName = "超级列表框";
// The pop-up menu of the result list, in its order.
inline constexpr std::string_view kListMenu[] = {"打开选中文件", "恢复选中备份", "恢复所有备份"};
inline constexpr std::string_view kFolderDialogTitle = "替换目录";
// The boxes of the page "说明", the dialect whose commands each lists and the
// label above it, which shows the dialect's caption of that list.
struct NotesBox {
  std::string_view label;
  std::string_view box;
  Dialect dialect;
};
inline constexpr NotesBox kNotesBoxes[] = {{"标签4", "编辑框3", kNotesOrder[0]},
                                           {"标签5", "编辑框4", kNotesOrder[1]},
                                           {"标签6", "编辑框5", kNotesOrder[2]}};
// Shown in the empty dialect box: no dialect is picked for the user.
inline constexpr std::string_view kDialectPrompt = "请选择";

// Every control of the form, the tab control first.
std::span<const Control> controls();
// The control of that name; aborts for a name the form does not have.
const Control& control(std::string_view name);

// The place of a control when the window's frame (for a page's control: the
// tab control) is larger than in the form by extraWidth × extraHeight; a
// frame smaller than the form counts as the form's own size.
Rect arrange(const Control& control, int extraWidth, int extraHeight);

// The text of the progress label while a run goes on or after it, UTF-8.
std::string progressText(unsigned long long visited, unsigned long long converted);

}  // namespace qx::form

#endif  // QX_APP_FORM_H_
