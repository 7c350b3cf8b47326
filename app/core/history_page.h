// The window's 记录 dialog without a toolkit: the runs of the history, newest
// first, the columns of each, the saved log of the one selected, whether it
// can be restored and the question before, and its folder to open. The
// restore itself goes on the controller's worker (MainController::
// startRestoreRun), so that it shows in the main window's log as any restore.
#ifndef QX_APP_CORE_HISTORY_PAGE_H_
#define QX_APP_CORE_HISTORY_PAGE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_history.h"

namespace qx {

// The dialog's title, its list's column captions and its buttons.
inline constexpr std::string_view kHistoryTitle = "记录";
inline constexpr std::array<std::string_view, 5> kHistoryColumns = {"开始时间", "类型", "目录",
                                                                    "统计", "状态"};
inline constexpr std::string_view kHistoryRestoreButton = "恢复这次转换";
inline constexpr std::string_view kHistoryOpenFolderButton = "打开记录文件夹";
inline constexpr std::string_view kHistorySaveLogButton = "保存日志";

// 保存日志, of the main window's log or of a run's saved one: the name the
// file dialog offers, the kind of file and its pattern, and what is said when
// the file cannot be written (with the path as people read it).
inline constexpr std::string_view kSaveLogFileName = "日志.txt";
inline constexpr std::string_view kSaveLogFileKind = "文本文件";
inline constexpr std::string_view kSaveLogFilePattern = "*.txt";
std::string saveLogFailedText(std::string_view shownPath);
// The file 保存日志 writes for the lines of a log (UTF-8): the lines joined
// by "\n", without a line end after the last, as the log shows them.
std::string logFileText(const std::vector<std::string>& lines);

class HistoryPage {
 public:
  // The history kept in root (native); none when the system names no place.
  explicit HistoryPage(std::optional<std::string> root);

  // Reads the history again (after a run or a restore).
  void reload();
  const std::vector<HistoryEntry>& runs() const { return runs_; }
  // What the list shows when it is empty: that there are none, and where
  // they would be kept.
  std::string emptyText() const;

  // The texts of a run's columns (kHistoryColumns); empty for no run.
  std::vector<std::string> columns(int row) const;
  // The saved log of a run (UTF-8), or why there is none.
  std::string log(int row) const;
  // Whether the run has backups to put back that were not put back yet.
  bool canRestore(int row) const;
  // The question before restoring it; nullopt when it cannot be restored.
  std::optional<std::string> restoreQuestion(int row) const;
  // The run's folder in the history (native), to open; empty for no run.
  std::string folder(int row) const;
  // The run, or nullptr.
  const HistoryEntry* run(int row) const;

 private:
  std::optional<std::string> root_;
  std::vector<HistoryEntry> runs_;
};

}  // namespace qx

#endif  // QX_APP_CORE_HISTORY_PAGE_H_
