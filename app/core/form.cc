/*
 * Turns run state and saved settings into the texts the main window shows. The title, the restore
 * question and the three progress lines are built per call. The progress lines copy a RunProgress
 * into RunCounts and let runSummary word them in the window's voice, with the preview flag as the
 * only difference. The window's split is written as "pages,log" and read back strictly. The
 * dialect counts are listed in the dialect box's order.
 */
#include "app/core/form.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/dialect.h"
#include "run/keyword_survey.h"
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
  // Positional aggregate init, so these four fields must stay in the order RunCounts declares its
  // members.
  return {progress.filesVisited, progress.filesConverted, progress.failed, progress.warnings};
}

}  // namespace

std::string progressText(const RunProgress& progress) {
  return runSummary(countsOf(progress), false, Voice::kWindow);
}

std::string previewProgressText(const RunProgress& progress) {
  return runSummary(countsOf(progress), true, Voice::kWindow);
}

std::string splitText(Split split) {
  return std::to_string(split.pages) + "," + std::to_string(split.log);
}

std::optional<Split> parseSplit(std::string_view text) {
  // The first comma splits the text, so "400,200,1" leaves "200,1" for the log part, and that part
  // is then rejected.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    // from_chars skips no spaces and no '+', and fails on overflow, so " 400" and out-of-range
    // numbers give nullopt.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole part must be digits and above zero: "4x" stops early and "0" is refused.
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<int> pages = number(text.substr(0, comma));
  const std::optional<int> log = number(text.substr(comma + 1));
  if (!pages || !log) return std::nullopt;
  return Split{*pages, *log};
}

std::string surveyProgressText(const RunProgress& progress) {
  return "转换前检查：已检查 " + std::to_string(progress.filesVisited) + " 个脚本";
}

std::string dialectCountsText(const std::vector<DialectCount>& counts) {
  if (counts.empty()) return {};
  std::string text = "含各类型独有命令的脚本：";
  bool first = true;
  // In the order of the dialect box, whatever order the counts come in.
  for (const Dialect d : kAllDialects) {
    // Counts for a dialect outside kAllDialects are dropped, and a dialect given twice is listed
    // twice; input {GT 0, ESP 52} still prints ESP's 52 before GT's 0.
    for (const DialectCount& count : counts) {
      if (count.dialect != d) continue;
      text += (first ? "" : " · ") + std::string(dialectInfo(d).name) + " " +
              std::to_string(count.scripts);
      first = false;
    }
  }
  return text;
}

}  // namespace qx::form
