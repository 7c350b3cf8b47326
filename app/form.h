// The form of the main window "窗口", shared by every view: each control's
// identity, kind, place and size (in pixels at 96 dots per inch), caption, and
// the way it follows when the window is made larger than the form. The views
// only turn this table into their toolkit's controls, so that they look alike,
// and reach each control through its ControlId. The form's own names
// ("编辑框1", "按钮2", ...) are data: the Qt view gives them to its widgets as
// object names, by which tests find them.
#ifndef QX_APP_FORM_H_
#define QX_APP_FORM_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "convert/dialect.h"
#include "run/run.h"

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

// What sort of control each is; a view makes one toolkit control per kind.
enum class Kind {
  kTabs,         // the tab control with the two pages
  kLabel,        // one line of text
  kPathBox,      // a one-line box holding a path, picked or typed in
  kTextBox,      // a read-only box of many lines, with a vertical scroll bar
  kButton,       // a push button
  kCheckBox,     // a box that is ticked or not
  kDropDown,     // a list to pick one item from, nothing typed
  kList,         // rows of two columns, of which rows are selected
  kProgressBar,  // moves while a run goes on, not knowing how far it is
};

// Every control of the form, in the order of the form's table, the tab
// control first. The comment gives its name in the form.
enum class ControlId {
  kTabs,            // 选择夹1
  kDirectoryLabel,  // 标签1
  kDirectoryBox,    // 编辑框1
  kBrowseButton,    // 按钮1
  kBackupBox,       // 选择框1
  kDialectLabel,    // 标签3
  kDialectBox,      // 组合框1
  kStartButton,     // 按钮2
  kResultList,      // 超级列表框1
  kEspLabel,        // 标签4
  kEspCommands,     // 编辑框3
  kGtLabel,         // 标签5
  kGtCommands,      // 编辑框4
  kJixianLabel,     // 标签6
  kJixianCommands,  // 编辑框5
  kLog,             // 编辑框2
  kStatus,          // 标签2
  kProgressLabel,   // 标签7
  kProgressBar,     // 进度条1
  kPreviewButton,   // 按钮3
};

struct Control {
  ControlId id;
  std::string_view name;  // the form's name ("编辑框1"), UTF-8
  Kind kind;
  Page page;
  Rect place;
  unsigned grow;
  std::string_view text;  // the caption, UTF-8; empty for none
};

// The form's table, one row per ControlId in its order. "标签7" and "进度条1",
// below the form's own controls, show what a run under way has done so far;
// "按钮3" runs the same run as a preview, which writes nothing.
inline constexpr Control kControls[] = {
    // clang-format off
    {ControlId::kTabs, "选择夹1", Kind::kTabs, Page::kWindow, {8, 16, 824, 431},
     kWiden | kHeighten, ""},
    {ControlId::kDirectoryLabel, "标签1", Kind::kLabel, Page::kReplace, {19, 48, 53, 24},
     kFixed, "替换目录："},
    {ControlId::kDirectoryBox, "编辑框1", Kind::kPathBox, Page::kReplace, {80, 48, 432, 24},
     kFixed, ""},
    {ControlId::kBrowseButton, "按钮1", Kind::kButton, Page::kReplace, {520, 48, 80, 24},
     kFixed, "浏览..."},
    {ControlId::kBackupBox, "选择框1", Kind::kCheckBox, Page::kReplace, {80, 88, 104, 24},
     kFixed, "备份文件(.bak)"},
    {ControlId::kDialectLabel, "标签3", Kind::kLabel, Page::kReplace, {195, 88, 56, 22},
     kFixed, "脚本类型："},
    {ControlId::kDialectBox, "组合框1", Kind::kDropDown, Page::kReplace, {251, 88, 96, 20},
     kFixed, ""},
    {ControlId::kStartButton, "按钮2", Kind::kButton, Page::kReplace, {358, 84, 74, 28},
     kFixed, "替换"},
    {ControlId::kResultList, "超级列表框1", Kind::kList, Page::kReplace, {8, 136, 808, 290},
     kWiden | kHeighten, ""},
    {ControlId::kEspLabel, "标签4", Kind::kLabel, Page::kNotes, {8, 32, 184, 24},
     kFixed, ""},
    {ControlId::kEspCommands, "编辑框3", Kind::kTextBox, Page::kNotes, {8, 56, 184, 360},
     kHeighten, ""},
    {ControlId::kGtLabel, "标签5", Kind::kLabel, Page::kNotes, {203, 32, 184, 24},
     kFixed, ""},
    {ControlId::kGtCommands, "编辑框4", Kind::kTextBox, Page::kNotes, {203, 56, 184, 360},
     kHeighten, ""},
    {ControlId::kJixianLabel, "标签6", Kind::kLabel, Page::kNotes, {399, 32, 184, 24},
     kFixed, ""},
    {ControlId::kJixianCommands, "编辑框5", Kind::kTextBox, Page::kNotes, {399, 56, 184, 360},
     kHeighten, ""},
    {ControlId::kLog, "编辑框2", Kind::kTextBox, Page::kWindow, {8, 449, 824, 93},
     kWiden | kFollowBottom, ""},
    {ControlId::kStatus, "标签2", Kind::kLabel, Page::kWindow, {11, 546, 823, 19},
     kWiden | kFollowBottom, ""},
    {ControlId::kProgressLabel, "标签7", Kind::kLabel, Page::kWindow, {11, 568, 600, 19},
     kFollowBottom, ""},
    {ControlId::kProgressBar, "进度条1", Kind::kProgressBar, Page::kWindow, {620, 570, 212, 16},
     kFollowBottom, ""},
    {ControlId::kPreviewButton, "按钮3", Kind::kButton, Page::kReplace, {440, 84, 74, 28},
     kFixed, "预览"},
    // clang-format on
};
inline constexpr std::size_t kControlCount = std::size(kControls);

// The row of a control in kControls (and in a view's array of its controls).
constexpr std::size_t indexOf(ControlId id) {
  return static_cast<std::size_t>(id);
}

// Every row sits at its id's place, so that indexing by the id finds it.
static_assert(std::ranges::all_of(kControls, [](const Control& c) {
  return &c == &kControls[indexOf(c.id)];
}));
static_assert(indexOf(ControlId::kPreviewButton) + 1 == kControlCount);

// Every control of the form, the tab control first.
constexpr std::span<const Control> controls() {
  return kControls;
}
constexpr const Control& control(ControlId id) {
  return kControls[indexOf(id)];
}

inline constexpr std::string_view kWindowName = "窗口";
// The window's place and size; it opens there and may only grow from it.
inline constexpr Rect kWindow = {50, 50, 858, 626};
inline constexpr std::string_view kTabTexts[] = {"目录替换", "说明"};
inline constexpr std::string_view kListColumns[] = {"文件路径", "备份路径"};
inline constexpr int kListColumnWidth = 400;
inline constexpr std::string_view kListMenuName = "超级列表框";
// The pop-up menu of the result list, in its order.
inline constexpr std::string_view kListMenu[] = {"打开选中文件", "恢复选中备份", "恢复所有备份"};
// The menu's entry after them: the changes of the selected row.
inline constexpr std::string_view kChangesEntry = "查看改动";
// The title of the changes view, followed by the file's path.
inline constexpr std::string_view kChangesTitle = "查看改动 - ";
// The questions asked before the risky commands: closing while a run goes on
// (yes stops it), a run without backups, and restoring every backup.
inline constexpr std::string_view kStopQuestion = "正在转换，确定要停止吗？";
inline constexpr std::string_view kNoBackupQuestion = "不备份直接替换？";
std::string restoreAllQuestion(size_t files);
// The heading of the page "说明"'s table of what each command becomes, and its columns.
inline constexpr std::string_view kMappingsLabel = "命令对照：";
inline constexpr std::string_view kMappingColumns[] = {"原命令", "转换为"};
// Shown for a command that is removed.
inline constexpr std::string_view kRemovedCommand = "（删除）";
inline constexpr std::string_view kFolderDialogTitle = "替换目录";
// The boxes of the page "说明", the dialect whose commands each lists and the
// label above it, which shows the dialect's caption of that list.
struct NotesBox {
  ControlId label;
  ControlId box;
  Dialect dialect;
};
inline constexpr NotesBox kNotesBoxes[] = {
    {ControlId::kEspLabel, ControlId::kEspCommands, kNotesOrder[0]},
    {ControlId::kGtLabel, ControlId::kGtCommands, kNotesOrder[1]},
    {ControlId::kJixianLabel, ControlId::kJixianCommands, kNotesOrder[2]}};
static_assert(std::ranges::all_of(kNotesBoxes, [](const NotesBox& n) {
  return control(n.box).kind == Kind::kTextBox && control(n.label).kind == Kind::kLabel;
}));
// Shown in the empty dialect box: no dialect is picked for the user.
inline constexpr std::string_view kDialectPrompt = "请选择";
// The choices a run reads; they cannot change under it, and one run goes at a
// time, so the views disable them while it lasts.
inline constexpr ControlId kRunChoices[] = {ControlId::kBrowseButton, ControlId::kStartButton,
                                            ControlId::kDialectBox, ControlId::kBackupBox,
                                            ControlId::kPreviewButton};

// The window's title, UTF-8: the program's name and version.
std::string title();

// The place of a control when the window's frame (for a page's control: the
// tab control) is larger than in the form by extraWidth × extraHeight; a
// frame smaller than the form counts as the form's own size.
Rect arrange(const Control& control, int extraWidth, int extraHeight);

// The text of the progress label while a run goes on or after it, UTF-8: the
// scripts checked and converted, the failures and the warnings so far.
std::string progressText(const RunProgress& progress);
// The same for a preview, which converts nothing: "预览：已检查 N 个脚本，会转换
// M 个，...".
std::string previewProgressText(const RunProgress& progress);

}  // namespace qx::form

#endif  // QX_APP_FORM_H_
