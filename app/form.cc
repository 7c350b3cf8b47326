#include "app/form.h"

#include <algorithm>

#include "version.h"

namespace qx::form {

std::string title() {
  return "QX脚本替换 V" + std::string(kVersion);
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
