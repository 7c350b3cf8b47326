#include "app/core/form.h"

#include <string>
#include <string_view>

#include "version.h"

namespace qx::form {

std::string title() {
  return "QX脚本替换 V" + std::string(kVersion);
}

std::string restoreAllQuestion(size_t files) {
  return "确定要恢复 " + std::to_string(files) + " 个文件的备份吗？";
}

namespace {

std::string countsText(const RunProgress& progress, std::string_view converted) {
  return "已检查 " + std::to_string(progress.filesVisited) + " 个脚本，" + std::string(converted) +
         " " + std::to_string(progress.filesConverted) + " 个，失败 " +
         std::to_string(progress.failed) + " 个，警告 " + std::to_string(progress.warnings) + " 个";
}

}  // namespace

std::string progressText(const RunProgress& progress) {
  return countsText(progress, "已转换");
}

std::string previewProgressText(const RunProgress& progress) {
  return "预览：" + countsText(progress, "会转换");
}

}  // namespace qx::form
