// The form of the main window "窗口", shared by every view: each control's
// identity, kind, place and size (in pixels at 96 dots per inch) and caption.
// The views only turn this table into their toolkit's controls, so that they
// look alike, and reach each control through its ControlId. The form's own
// names ("编辑框1", "按钮2", ...) are data: the Qt view gives them to its
// widgets as object names, by which tests find them.
//
// The page "说明" has a label and a box of commands per dialect, made from the
// dialect table (convert/dialect.h) in its order: a dialect added there gets
// its own without a change here.
#ifndef QX_APP_CORE_FORM_H_
#define QX_APP_CORE_FORM_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/dialect.h"
#include "run/keyword_survey.h"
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

// How many dialects the page "说明" shows, one label and box each.
inline constexpr std::size_t kDialectCount = std::size(kAllDialects);

// Every control of the form, in the order of the form's table, the tab
// control first. The comment gives its name in the form. After the last one
// come the page "说明"'s, two per dialect (see notesLabel and notesBox).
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
  kLog,             // 编辑框2
  kStatus,          // 标签2
  kProgressLabel,   // 标签7
  kProgressBar,     // 进度条1
  kPreviewButton,   // 按钮3
  kFixPathsBox,     // 选择框2
  kDialectCounts,   // 标签8
  kFirstNotes,      // the first dialect's label on the page "说明"
};

// The label over the commands of the dialect kAllDialects[dialect] on the
// page "说明", and the box that lists them.
constexpr ControlId notesLabel(std::size_t dialect) {
  return static_cast<ControlId>(static_cast<std::size_t>(ControlId::kFirstNotes) + 2 * dialect);
}
constexpr ControlId notesBox(std::size_t dialect) {
  return static_cast<ControlId>(static_cast<std::size_t>(notesLabel(dialect)) + 1);
}

struct Control {
  ControlId id{};
  std::string_view name;  // the form's name ("编辑框1"), UTF-8
  Kind kind{};
  Page page{};
  Rect place;
  std::string_view text;  // the caption, UTF-8; empty for none
};

// The form's fixed rows, one per ControlId before kFirstNotes in its order.
// "标签7" and "进度条1", below the form's own controls, show what a run under
// way has done so far; "按钮3" runs the same run as a preview, which writes
// nothing; "选择框2", under the backup box, lets a run mend the configuration
// paths it writes; "标签8", under the dialect box, tells how many scripts
// hold each dialect's own commands (dialectCountsText) after a preview or a
// run.
inline constexpr Control kFixedControls[] = {
    // clang-format off
    {ControlId::kTabs, "选择夹1", Kind::kTabs, Page::kWindow, {8, 16, 824, 431}, ""},
    {ControlId::kDirectoryLabel, "标签1", Kind::kLabel, Page::kReplace, {19, 48, 53, 24}, "替换目录："},
    {ControlId::kDirectoryBox, "编辑框1", Kind::kPathBox, Page::kReplace, {80, 48, 432, 24}, ""},
    {ControlId::kBrowseButton, "按钮1", Kind::kButton, Page::kReplace, {520, 48, 80, 24}, "浏览..."},
    {ControlId::kBackupBox, "选择框1", Kind::kCheckBox, Page::kReplace, {80, 88, 104, 24}, "备份文件(.bak)"},
    {ControlId::kDialectLabel, "标签3", Kind::kLabel, Page::kReplace, {195, 88, 56, 22}, "脚本类型："},
    {ControlId::kDialectBox, "组合框1", Kind::kDropDown, Page::kReplace, {251, 88, 96, 20}, ""},
    {ControlId::kStartButton, "按钮2", Kind::kButton, Page::kReplace, {358, 84, 74, 28}, "替换"},
    {ControlId::kResultList, "超级列表框1", Kind::kList, Page::kReplace, {8, 136, 808, 290}, ""},
    {ControlId::kLog, "编辑框2", Kind::kTextBox, Page::kWindow, {8, 449, 824, 93}, ""},
    {ControlId::kStatus, "标签2", Kind::kLabel, Page::kWindow, {11, 546, 823, 19}, ""},
    {ControlId::kProgressLabel, "标签7", Kind::kLabel, Page::kWindow, {11, 568, 600, 19}, ""},
    {ControlId::kProgressBar, "进度条1", Kind::kProgressBar, Page::kWindow, {620, 570, 212, 16}, ""},
    {ControlId::kPreviewButton, "按钮3", Kind::kButton, Page::kReplace, {440, 84, 74, 28}, "预览"},
    {ControlId::kFixPathsBox, "选择框2", Kind::kCheckBox, Page::kReplace, {80, 113, 104, 20}, "修正配置路径"},
    {ControlId::kDialectCounts, "标签8", Kind::kLabel, Page::kReplace, {195, 113, 613, 20}, ""},
    // clang-format on
};
inline constexpr std::size_t kControlCount = std::size(kFixedControls) + 2 * kDialectCount;

// The row of a control in controls() (and in a view's array of its controls).
constexpr std::size_t indexOf(ControlId id) {
  return static_cast<std::size_t>(id);
}

namespace detail {

// A form's name made of a stem and a number ("标签8"), kept in the program.
struct NumberedName {
  char bytes[24] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes, size}; }
};

constexpr NumberedName numbered(std::string_view stem, std::size_t number) {
  NumberedName name;
  for (const char c : stem) name.bytes[name.size++] = c;
  char digits[8] = {};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) name.bytes[name.size++] = digits[--count];
  return name;
}

// The names of the page "说明"'s controls, a label and a box per dialect,
// numbered after those of the fixed rows ("标签8" is the last label there,
// "编辑框2" the last box).
inline constexpr auto kNotesNames = [] {
  std::array<NumberedName, 2 * kDialectCount> names{};
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    names[2 * i] = numbered("标签", 9 + i);
    names[2 * i + 1] = numbered("编辑框", 3 + i);
  }
  return names;
}();

// The page "说明"'s boxes stand side by side from its left edge, each this
// wide with a gap between them, as high as the result list.
inline constexpr int kNotesLeft = 8;
inline constexpr int kNotesWidth = 184;
inline constexpr int kNotesPitch = 196;

inline constexpr auto kControls = [] {
  std::array<Control, kControlCount> all{};
  std::ranges::copy(kFixedControls, all.begin());
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    const int x = kNotesLeft + kNotesPitch * static_cast<int>(i);
    all[indexOf(notesLabel(i))] = {notesLabel(i), kNotesNames[2 * i].view(), Kind::kLabel,
                                   Page::kNotes,  {x, 32, kNotesWidth, 24},  ""};
    all[indexOf(notesBox(i))] = {notesBox(i),  kNotesNames[2 * i + 1].view(), Kind::kTextBox,
                                 Page::kNotes, {x, 56, kNotesWidth, 360},     ""};
  }
  return all;
}();

}  // namespace detail

// Every row sits at its id's place, so that indexing by the id finds it.
static_assert(std::ranges::all_of(detail::kControls, [](const Control& c) {
  return &c == &detail::kControls[indexOf(c.id)];
}));
static_assert(indexOf(ControlId::kFirstNotes) == std::size(kFixedControls));

// Every control of the form, the tab control first, the page "说明"'s last.
constexpr std::span<const Control> controls() {
  return detail::kControls;
}
constexpr const Control& control(ControlId id) {
  return detail::kControls[indexOf(id)];
}

inline constexpr std::string_view kWindowName = "窗口";
// The window's place and size; it opens there and may only grow from it.
inline constexpr Rect kWindow = {50, 50, 858, 626};
inline constexpr std::string_view kTabTexts[] = {"目录替换", "说明"};
inline constexpr std::string_view kListColumns[] = {"文件路径", "备份路径"};
inline constexpr int kListColumnWidth = 400;
inline constexpr std::string_view kListMenuName = "超级列表框";
// The pop-up menu of the result list, in its order: the entries of
// kListCommands (app/core/main_controller.h).
inline constexpr std::string_view kListMenu[] = {"打开选中文件", "恢复选中备份", "恢复所有备份",
                                                 "查看改动"};
// The title of the changes view, followed by the file's path.
inline constexpr std::string_view kChangesTitle = "查看改动 - ";
// The questions asked before the risky commands: closing while a run goes on
// (yes stops it), a run without backups, and restoring every backup.
inline constexpr std::string_view kStopQuestion = "正在转换，确定要停止吗？";
inline constexpr std::string_view kNoBackupQuestion = "不备份直接替换？";
// The last line of the question before a run whose tree gave reasons to look
// again (several Envir folders, another dialect's commands), backups on.
inline constexpr std::string_view kContinueRunQuestion = "继续转换吗？";
std::string restoreAllQuestion(size_t files);
// The heading of the page "说明"'s table of what each command becomes, and its columns.
inline constexpr std::string_view kMappingsLabel = "命令对照：";
inline constexpr std::string_view kMappingColumns[] = {"原命令", "转换为"};
// Shown for a command that is removed.
inline constexpr std::string_view kRemovedCommand = "（删除）";
inline constexpr std::string_view kFolderDialogTitle = "替换目录";
// Shown in the empty dialect box: no dialect is picked for the user.
inline constexpr std::string_view kDialectPrompt = "请选择";
// The choices a run reads; they cannot change under it, and one run goes at a
// time, so the views disable them while it lasts.
inline constexpr ControlId kRunChoices[] = {ControlId::kBrowseButton,  ControlId::kStartButton,
                                            ControlId::kDialectBox,    ControlId::kBackupBox,
                                            ControlId::kPreviewButton, ControlId::kFixPathsBox};

// How the window splits its height between the pages and the log, as both
// views remember it (MainController::rememberSplit): "<pages>,<log>" in
// pixels, of which only the proportion counts.
struct Split {
  int pages = 0;
  int log = 0;
  bool operator==(const Split&) const = default;
};
std::string splitText(Split split);
// None for a text that is not two positive numbers so written.
std::optional<Split> parseSplit(std::string_view text);

// The window's title, UTF-8: the program's name and version.
std::string title();

// The text of the progress label while a run goes on or after it, UTF-8: the
// scripts checked and converted, the failures and the warnings so far.
std::string progressText(const RunProgress& progress);
// The same for a preview, which converts nothing: "预览：已检查 N 个脚本，会转换
// M 个，...".
std::string previewProgressText(const RunProgress& progress);
// The same for the look over the tree before a run: "转换前检查：已检查 N 个脚本".
std::string surveyProgressText(const RunProgress& progress);

// The text beside the dialect box: how many scripts hold each dialect's own
// commands, in the order of the dialect box ("含各类型独有命令的脚本：ESP脚本 52 ·
// 极限 1 · GT脚本 0"); empty without counts.
std::string dialectCountsText(const std::vector<DialectCount>& counts);

}  // namespace qx::form

#endif  // QX_APP_CORE_FORM_H_
