// The commands that look back at runs made: restore (from a report or the
// run history) and history (the runs kept).
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "run/log_line.h"
#include "run/report.h"
#include "run/restore.h"
#include "run/restore_failure.h"
#include "run/run_history.h"
#include "run/run_row.h"
#include "run/summary.h"

namespace qx {
namespace {

// A restore's exit code: files left as they were changed since the run count
// as a run's failed files do (3), any other failure as a failed command (1).
int restoreExitCode(const RestoreResult& result) {
  if (result.ok) return kExitOk;
  if (result.inUse || result.failed != result.keptChanges) return kExitFailure;
  return kExitRunFailed;
}

// What the operator can do about files left as they were changed since.
void printKeptChangesHint(const RestoreResult& result, std::ostream& err) {
  if (result.keptChanges == 0) return;
  err << "qxconvert: " << result.keptChanges
      << " 个文件在转换后被改动或备份被改动, 没有恢复; 确实要恢复时用 restore --force "
         "(文件现在的内容会先另存为新的编号备份)\n";
}

const RunRow& findRow(const Report& report, const std::string& file) {
  const std::string absolute = absolutePath(file);
  for (const RunRow& row : report.rows) {
    if (row.file == file || row.file == absolute) return row;
  }
  throw UsageError{"报告中没有这个文件: " + displayPath(file)};
}

// Restores what the report (or journal) at reportPath names, as the command
// asks: every row, or the one of --file.
int restoreFromReport(const std::string& reportPath, const RestoreArgs& args, std::ostream& out,
                      std::ostream& err) {
  const auto bytes = readFile(reportPath);
  if (!bytes) throw UsageError{"无法读取报告: " + displayPath(reportPath)};
  std::string error;
  const auto report = parseReport(*bytes, &error);
  if (!report) throw UsageError{"报告无效: " + displayPath(reportPath) + ": " + error};
  if (report->dryRun) {
    throw UsageError{"报告来自试运行 (--dry-run), 其中的备份没有创建过: " +
                     displayPath(reportPath)};
  }
  for (const std::string& warning : report->warnings) {
    err << "qxconvert: 报告 " << displayPath(reportPath) << ": " << warning << '\n';
  }

  // A file that is gone was removed or moved on purpose since the run;
  // restoring must not bring it back.
  const RestoreOptions options{report->directory, GoneFile::kFail, args.force};
  if (args.file) {
    const auto file = existingPathFromArgument(*args.file);
    if (!file) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.file)};
    const RunRow& row = findRow(*report, *file);
    const RestoreResult result = restoreOne(row, options);
    if (result.inUse) {
      err << result.log.front().text << '\n';
      return kExitFailure;
    }
    for (const LogLine& line : result.log) {
      if (line.kind == LogKind::kInfo) out << line.text << '\n';
    }
    if (result.reason) {
      err << "qxconvert: " << displayPath(row.file) << restoreFailureText(*result.reason);
      if (*result.reason == RestoreFailure::kBackupGone) err << ": " << displayPath(row.backup);
      err << '\n';
      printKeptChangesHint(result, err);
    }
    return restoreExitCode(result);
  }
  // A run without --backup records rows without backups: nothing to put back,
  // said once rather than as a failure of every row.
  const bool noBackups =
      !report->rows.empty() &&
      std::ranges::all_of(report->rows, [](const RunRow& row) { return row.backup.empty(); });
  if (noBackups) {
    err << "qxconvert: 这次转换没有备份, 无法恢复\n";
    return kExitFailure;
  }
  const RestoreResult result = restoreAll(report->rows, options);
  if (result.inUse) {
    err << result.log.front().text << '\n';
    return kExitFailure;
  }
  // Failures and rows left for a change go to standard error with their
  // reason, as restore --file gives them, so that 2> collects exactly them.
  for (const LogLine& line : result.log) {
    if (line.kind == LogKind::kInfo) {
      out << line.text << '\n';
      continue;
    }
    out.flush();
    err << "qxconvert: " << line.withReason() << '\n';
  }
  out.flush();
  printKeptChangesHint(result, err);
  out << restoreSummary(report->rows.size() - result.failed, result.failed, Voice::kCommandLine)
      << '\n';
  return restoreExitCode(result);
}

// The history's folder, or a refusal when the system names none.
std::string historyRoot() {
  const std::optional<std::string> root = runHistoryFolder();
  if (!root) throw UsageError{"找不到保存运行记录的目录 (没有 HOME)"};
  return *root;
}

// The folder a command names for its runs, as the history keeps it.
std::string historyFolderArgument(const std::string& argument) {
  const auto dir = existingPathFromArgument(argument);
  if (!dir) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(argument)};
  return absolutePath(*dir);
}

// The run restore --last or --run means, said on standard output before it
// is restored.
HistoryEntry chosenRun(const RestoreArgs& args, std::ostream& out) {
  const std::string root = historyRoot();
  std::optional<HistoryEntry> chosen;
  if (args.run) {
    if (args.report) throw UsageError{"--run 和 REPORT 不能同时使用"};
    chosen = findHistoryRun(root, *args.run);
    if (!chosen) {
      throw UsageError{"没有这次运行的记录: " + sanitizeUtf8(*args.run) +
                       " (用 qxconvert history 查看)"};
    }
  } else {
    const std::string dir = args.report ? historyFolderArgument(*args.report) : std::string();
    for (HistoryEntry& entry : listHistory(root, dir)) {
      if (!entry.restorable()) continue;
      chosen = std::move(entry);
      break;
    }
    if (!chosen) {
      throw UsageError{"没有可以恢复的运行记录" +
                       (dir.empty() ? std::string() : " (目录 " + displayPath(dir) + ")") +
                       " (用 qxconvert history 查看)"};
    }
  }
  out << "恢复运行 " << chosen->id << " (" << chosen->started << ", " << chosen->dialect << ", "
      << displayPath(chosen->directory) << ")" << (chosen->restored ? ", 它已经恢复过" : "")
      << '\n';
  return *chosen;
}

}  // namespace

int restoreCommand(const RestoreArgs& args, std::ostream& out, std::ostream& err) {
  if (!args.last && !args.run) {
    if (!args.report) throw UsageError{"缺少 REPORT (或 --last、--run)"};
    const auto reportPath = existingPathFromArgument(*args.report);
    if (!reportPath) throw UsageError{"路径无法用 GBK 表示: " + sanitizeUtf8(*args.report)};
    return restoreFromReport(*reportPath, args, out, err);
  }
  const HistoryEntry entry = chosenRun(args, out);
  const int code = restoreFromReport(entry.reportPath, args, out, err);
  // Only a run put back whole counts as restored: one whose files kept their
  // changes is still offered, for restore --force.
  if (code == kExitOk && !args.file && !markRestored(entry)) {
    err << "qxconvert: 警告: 无法在运行记录中标记为已恢复: " << displayPath(entry.folder) << '\n';
  }
  return code;
}

namespace {

// Whether a run can be restored, in a word or two.
std::string restoreState(const HistoryEntry& entry) {
  if (entry.restored) return "已恢复";
  if (entry.hasBackups) return "可以恢复";
  return entry.counts.converted == 0 ? "无需恢复" : "没有备份, 无法恢复";
}

}  // namespace

int historyCommand(const HistoryArgs& args, std::ostream& out) {
  const std::string root = historyRoot();
  const std::string dir = args.dir ? historyFolderArgument(*args.dir) : std::string();
  const std::vector<HistoryEntry> entries = listHistory(root, dir);
  if (args.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const HistoryEntry& entry : entries) {
      nlohmann::json run = {
          {"id", entry.id},
          {"started", entry.started},
          {"dialect", entry.dialect},
          {"directory", displayPath(entry.directory)},
          {"backup", entry.backup},
          {"finished", entry.finished},
          {"checked", entry.counts.checked},
          {"converted", entry.counts.converted},
          {"failed", entry.counts.failed},
          {"warnings", entry.counts.warnings},
          {"restorable", entry.restorable()},
          {"restored", entry.restored},
          {"report", displayPath(entry.reportPath)},
          {"log",
           entry.logPath.empty() ? nlohmann::json() : nlohmann::json(displayPath(entry.logPath))}};
      list.push_back(std::move(run));
    }
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return kExitOk;
  }
  if (entries.empty()) {
    out << "没有运行记录" << (dir.empty() ? std::string() : " (目录 " + displayPath(dir) + ")")
        << " (记录保存在 " << displayPath(root) << ")\n";
    return kExitOk;
  }
  for (const HistoryEntry& entry : entries) {
    out << entry.id << "  " << entry.started << "  " << entry.dialect << "  "
        << displayPath(entry.directory) << "  ";
    if (entry.finished) {
      out << "已检查 " << entry.counts.checked << ", 转换 " << entry.counts.converted << ", 失败 "
          << entry.counts.failed << ", 警告 " << entry.counts.warnings;
    } else {
      out << "未完成 (已替换 " << entry.counts.converted << " 个)";
    }
    out << "  " << restoreState(entry)
        << "  日志: " << (entry.logPath.empty() ? std::string("无") : displayPath(entry.logPath))
        << '\n';
  }
  return kExitOk;
}

}  // namespace qx
