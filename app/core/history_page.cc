/*
 * Backs the history dialog with plain strings. HistoryPage keeps the root folder and a snapshot of
 * listHistory, taken when it is built and again on each reload. Every per-row query goes through
 * run(), which checks bounds. A bad row therefore gives an empty vector or string, nullopt or
 * false, never a read past the list. Log text is read from disk on each call, not cached.
 * logFileText gives 保存日志 its text.
 */
#include "app/core/history_page.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/dialect.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qx {

std::string saveLogFailedText(std::string_view shownPath) {
  return "无法保存日志: " + std::string(shownPath);
}

std::string logFileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Addresses are compared, not contents, so a first line repeated later still gets its '\n'.
    // {"a","b"} gives "a\nb", and no lines give "".
    if (&line != &lines.front()) text += '\n';
    text += line;
  }
  return text;
}

HistoryPage::HistoryPage(std::optional<std::string> root) : root_(std::move(root)) {
  reload();
}

void HistoryPage::reload() {
  // Without a root the list is simply empty, and emptyText explains why.
  runs_ = root_ ? listHistory(*root_) : std::vector<HistoryEntry>();
}

std::string HistoryPage::emptyText() const {
  if (!root_) return "没有运行记录 (找不到保存记录的目录)";
  return "没有运行记录 (记录保存在 " + displayPath(*root_) + ")";
}

const HistoryEntry* HistoryPage::run(int row) const {
  // Negative rows (such as -1 for no selection) and rows at or past the end both give nullptr.
  if (row < 0 || static_cast<size_t>(row) >= runs_.size()) return nullptr;
  return &runs_[static_cast<size_t>(row)];
}

std::vector<std::string> HistoryPage::columns(int row) const {
  const HistoryEntry* entry = run(row);
  if (!entry) return {};
  std::string dialect = entry->dialect;
  // An id that dialectFromId does not know is shown as stored.
  if (const auto known = dialectFromId(entry->dialect)) dialect = dialectInfo(*known).name;
  // An unfinished run has no full counts to show, only how many files it had already converted.
  std::string counts = entry->finished
                           ? "检查 " + std::to_string(entry->counts.checked) + ", 转换 " +
                                 std::to_string(entry->counts.converted) + ", 失败 " +
                                 std::to_string(entry->counts.failed) + ", 警告 " +
                                 std::to_string(entry->counts.warnings)
                           : "未完成 (已替换 " + std::to_string(entry->counts.converted) + " 个)";
  // The first match wins: a restored run reads 已恢复 even if it had backups. A run not restored,
  // without backups and with 3 converted falls through to 没有备份.
  std::string state = entry->restored                ? "已恢复"
                      : entry->hasBackups            ? "可以恢复"
                      : entry->counts.converted == 0 ? "无需恢复"
                                                     : "没有备份";
  return {entry->started, std::move(dialect), displayPath(entry->directory), std::move(counts),
          std::move(state)};
}

std::string HistoryPage::log(int row) const {
  const HistoryEntry* entry = run(row);
  if (!entry) return {};
  // An empty log path marks a run that never ended; such a run saved no log.
  if (entry->logPath.empty()) return "这次转换没有结束 (被中断), 没有保存日志";
  const auto bytes = readFile(entry->logPath);
  if (!bytes) return "无法读取日志: " + displayPath(entry->logPath);
  // The file's bytes pass through sanitizeUtf8 before the dialog shows them.
  return sanitizeUtf8(*bytes);
}

bool HistoryPage::canRestore(int row) const {
  const HistoryEntry* entry = run(row);
  return entry && entry->restorable();
}

std::optional<std::string> HistoryPage::restoreQuestion(int row) const {
  if (!canRestore(row)) return std::nullopt;
  // Dereferencing is sound here because canRestore has just returned true only for a row that
  // run() found.
  const HistoryEntry& entry = *run(row);
  return "把 " + entry.started + " 转换的 " + displayPath(entry.directory) +
         " 中的脚本恢复为转换前的备份吗？转换后被改动过的文件不会恢复。";
}

std::string HistoryPage::folder(int row) const {
  const HistoryEntry* entry = run(row);
  return entry ? entry->folder : std::string();
}

}  // namespace qx
