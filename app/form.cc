#include "app/form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qx::form {

namespace {

// The form's table; "标签7" and "进度条1", below the form's own controls, show
// what a run under way has done so far.
constexpr Control kControls[] = {
    {"选择夹1", Page::kWindow, {8, 16, 824, 431}, kWiden | kHeighten, ""},
    {"标签1", Page::kReplace, {19, 48, 53, 24}, kFixed, "替换目录："},
    {"编辑框1", Page::kReplace, {80, 48, 432, 24}, kFixed, ""},
    {"按钮1", Page::kReplace, {520, 48, 80, 24}, kFixed, "浏览..."},
    {"选择框1", Page::kReplace, {80, 88, 104, 24}, kFixed, "备份文件(.bak)"},
    {"标签3", Page::kReplace, {195, 88, 56, 22}, kFixed, "脚本类型："},
    {"组合框1", Page::kReplace, {251, 88, 96, 20}, kFixed, ""},
    {"按钮2", Page::kReplace, {358, 84, 74, 28}, kFixed, "替换"},
    {"超级列表框1", Page::kReplace, {8, 136, 808, 290}, kWiden | kHeighten, ""},
    {"标签4", Page::kNotes, {8, 32, 184, 24}, kFixed, ""},
    {"编辑框3", Page::kNotes, {8, 56, 184, 360}, kHeighten, ""},
    {"标签5", Page::kNotes, {203, 32, 184, 24}, kFixed, ""},
    {"编辑框4", Page::kNotes, {203, 56, 184, 360}, kHeighten, ""},
    {"标签6", Page::kNotes, {399, 32, 184, 24}, kFixed, ""},
    {"编辑框5", Page::kNotes, {399, 56, 184, 360}, kHeighten, ""},
    {"编辑框2", Page::kWindow, {8, 449, 824, 93}, kWiden | kFollowBottom, ""},
    {"标签2", Page::kWindow, {11, 546, 823, 19}, kWiden | kFollowBottom, ""},
    {"标签7", Page::kWindow, {11, 568, 600, 19}, kFollowBottom, ""},
    {"进度条1", Page::kWindow, {620, 570, 212, 16}, kFollowBottom, ""},
};

}  // namespace

std::span<const Control> controls() {
  return kControls;
}

const Control& control(std::string_view name) {
  const auto found = std::find_if(std::begin(kControls), std::end(kControls),
                                  [name](const Control& c) { return c.name == name; });
  if (found == std::end(kControls)) {
    std::fprintf(stderr, "internal error: the form has no control %.*s\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *found;
}

Rect arrange(const Control& control, int extraWidth, int extraHeight) {
  const int dw = std::max(0, extraWidth);
  const int dh = std::max(0, extraHeight);
  Rect r = control.place;
  if (control.grow & kWiden) r.width += dw;
  if (control.grow & kHeighten) r.height += dh;
  if (control.grow & kFollowBottom) r.y += dh;
  return r;
}

std::string progressText(unsigned long long visited, unsigned long long converted) {
  return "已检查 " + std::to_string(visited) + " 个脚本，已转换 " + std::to_string(converted) +
         " 个";
}

}  // namespace qx::form
