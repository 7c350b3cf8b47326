/*
 * Builds the window's title, a control's place in a frame grown past the form, and the progress
 * label's text.
 */
#include "app/form.h"

#include <algorithm>

#include "version.h"

namespace qx::form {

std::string title() {
  return "QX脚本替换 V" + std::string(kVersion);
}

// Negative extras count as zero. For example, the log at {8, 449, 824, 93} with 100 × 50 extra
// becomes {8, 499, 924, 93}.
Rect arrange(const Control& control, int extraWidth, int extraHeight) {
  const int dw = std::max(0, extraWidth);
  const int dh = std::max(0, extraHeight);
  Rect r = control.place;
  if (control.grow & kWiden) r.width += dw;
  if (control.grow & kHeighten) r.height += dh;
  if (control.grow & kFollowBottom) r.y += dh;
  return r;
}

std::string progressText(const RunProgress& progress) {
  return "已检查 " + std::to_string(progress.filesVisited) + " 个脚本，已转换 " +
         std::to_string(progress.filesConverted) + " 个，失败 " + std::to_string(progress.failed) +
         " 个，警告 " + std::to_string(progress.warnings) + " 个";
}

}  // namespace qx::form
