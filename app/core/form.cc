#include "app/core/form.h"

#include <string>
#include <string_view>

#include "run/run.h"
#include "run/summary.h"
#include "version.h"

namespace qx::form {

std::string title() {
  return "QX脚本替换 V" + std::string(kVersion);
}

std::string restoreAllQuestion(size_t files) {
  return "确定要恢复 " + std::to_string(files) + " 个文件的备份吗？";
}

namespace {

RunCounts countsOf(const RunProgress& progress) {
  return {progress.filesVisited, progress.filesConverted, progress.failed, progress.warnings};
}

}  // namespace

std::string progressText(const RunProgress& progress) {
  return runSummary(countsOf(progress), false, Voice::kWindow);
}

std::string previewProgressText(const RunProgress& progress) {
  return runSummary(countsOf(progress), true, Voice::kWindow);
}

}  // namespace qx::form
