/*
 * Builds the one-line summaries of a run and of a restore from their counts. Both functions share
 * one sentence shape, and a small table of words per voice supplies the separators and the verbs
 * that differ between the command line and the window.
 */
#include "run/summary.h"

#include <string_view>

namespace qx {
namespace {

// The words of a summary that differ between the voices.
struct Words {
  std::string_view comma;      // between the parts
  std::string_view converted;  // the verb of a real run
  std::string_view dryHead;    // before a dry run's summary
  std::string_view dryTail;    // after it
};

// Any voice other than the command line gets the window's words; both tables are static, so the
// returned reference outlives the call.
const Words& wordsOf(Voice voice) {
  static constexpr Words kCommandLine{", ", "转换", "试运行: ", "; 没有写入或创建任何文件"};
  static constexpr Words kWindow{"，", "已转换", "预览：", ""};
  return voice == Voice::kCommandLine ? kCommandLine : kWindow;
}

}  // namespace

std::string runSummary(const RunCounts& counts, bool dryRun, Voice voice) {
  const Words& words = wordsOf(voice);
  std::string line(dryRun ? words.dryHead : "");
  line.append("已检查 ").append(std::to_string(counts.checked)).append(" 个脚本");
  // A dry run's verb is the same in both voices; only a real run's verb comes from the table.
  line.append(words.comma).append(dryRun ? "会转换" : words.converted);
  line.append(" ").append(std::to_string(counts.converted)).append(" 个");
  line.append(words.comma).append("失败 ").append(std::to_string(counts.failed)).append(" 个");
  line.append(words.comma).append("警告 ").append(std::to_string(counts.warnings)).append(" 个");
  // The mended-path part is added only when something was mended, so a run that fixed nothing ends
  // at the warnings.
  if (counts.fixed > 0) {
    line.append(words.comma).append(dryRun ? "会改正" : "改正了");
    line.append(" ").append(std::to_string(counts.fixed)).append(" 个配置文件路径");
  }
  // The window's tail is empty, so its preview ends right after the last count.
  if (dryRun) line.append(words.dryTail);
  return line;
}

std::string restoreSummary(uint64_t restored, uint64_t failed, Voice voice) {
  const Words& words = wordsOf(voice);
  // A restore has no dry run: only the separator comes from the voice.
  std::string line = "恢复了 " + std::to_string(restored) + " 个文件";
  line.append(words.comma).append("失败 ").append(std::to_string(failed)).append(" 个");
  return line;
}

}  // namespace qx
