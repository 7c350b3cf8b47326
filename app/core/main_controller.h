// What the main window does, without any widget: the chosen directory, the
// dialect and backup choice, the commands (choose, run, preview, stop, open,
// restore one, some or all, show a row's changes), the result rows, the log
// and the status caption, and the choices remembered between sessions.
//
// Plain C++, so that every window (the Qt one, the Win32 one) is a thin view
// over the same behaviour: the controller decides which commands can act,
// which question comes before one, what each does and what the rows and the
// log show; a view turns its events into these calls and shows the results.
// A controller lives on the window's thread and is used only from there. A
// run goes on a worker thread; what it reports comes back through the
// window's own "post this to my thread" hook, in exactly the order the run
// produced it. The view follows the controller through its observer. One task
// goes on the worker at a time: a run, a preview or a restore of several rows.
#ifndef QX_APP_CORE_MAIN_CONTROLLER_H_
#define QX_APP_CORE_MAIN_CONTROLLER_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/settings.h"
#include "app/core/shown_text.h"
#include "convert/dialect.h"
#include "run/envir_folders.h"
#include "run/keyword_survey.h"
#include "run/log_line.h"
#include "run/restore.h"
#include "run/run.h"
#include "run/run_history.h"
#include "text/script_encoding.h"

namespace qx {

// Caps the old (or, for a preview, the new) contents a run keeps for the
// changes view when the disk has no copy of them: a huge tree must not fill
// the memory. Files beyond it have nothing to compare.
inline constexpr size_t kKeptContentLimit = 64 << 20;

// What the worker thread is doing for the window. kSurvey: the look over the
// tree a run takes before it writes anything (see TreeSurvey).
enum class Task { kNone, kRun, kPreview, kRestore, kSurvey };

// What the user can ask of the window besides its choices: the two buttons,
// then the result list's pop-up menu, whose entries are kListCommands in
// their order (form::kListMenu names them).
enum class WindowCommand {
  kRun,
  kPreview,
  kOpen,             // opens the file of each selected row
  kRestoreSelected,  // puts the backups of the selected rows back
  kRestoreAll,       // puts every row's backup back
  kShowChanges,      // the changes of the first selected row
};
inline constexpr WindowCommand kListCommands[] = {
    WindowCommand::kOpen, WindowCommand::kRestoreSelected, WindowCommand::kRestoreAll,
    WindowCommand::kShowChanges};

// Asked when none is chosen and a run or a preview is started.
inline constexpr std::string_view kChooseDialectPrompt = "请选择脚本类型";
// The status after a preview that went through, framed as kStatusDone.
inline constexpr std::string_view kStatusPreviewDone =
    "*******************    预览完成     *******************************";

// What a look over a tree, writing nothing, found that the user should hear
// of before a run writes: the top Envir folders below it and how many scripts
// hold each dialect's own commands. A preview gives it; so does the survey a
// run makes first when no preview of the same folder and dialect was the last
// thing done.
struct TreeSurvey {
  std::string directory;  // native
  Dialect dialect = Dialect::kEsp;
  std::vector<EnvirFolder> envirFolders;
  std::vector<DialectCount> dialectCounts;
};

// The question before a run of the survey's tree (UTF-8), or none when it
// gave no reason to ask: the folders when there is more than one (copies
// marked), a line per dialect whose own commands point elsewhere, each in
// the run's own words, then kNoBackupQuestion without backups, else
// kContinueRunQuestion; paragraphs apart.
std::optional<std::string> questionBeforeRun(const TreeSurvey& survey, bool backup);

// The folder a user typed or pasted (UTF-8): without the spaces around it and
// without one pair of double quotes around it, as the file manager's "copy as
// path" gives it ("D:\服务端" with its quotes).
std::string folderFromTyped(std::string_view typed);

// The two versions of a converted file that its changes compare.
struct RowChanges {
  std::string label;                               // the file's path as people read it (UTF-8)
  std::string before;                              // the file's bytes as it was
  std::string after;                               // as it is now (a preview: as it would be)
  ScriptEncoding encoding = ScriptEncoding::kGbk;  // of both, as its row tells
  // Why there is nothing to compare (UTF-8); empty when before and after hold it.
  std::string missing;

  // The unified diff of before and after, as the command line's --diff shows
  // it (no colours): headed by the label, lines in UTF-8, LF-only ends noted.
  // The missing text when there is nothing to compare; "没有改动" when both
  // are the same.
  std::string diff() const;
};

// Shows a converted file to the user without waiting for the program that
// shows it; false when that program could not be started.
using FileOpener = std::function<bool(const std::string& nativePath)>;

// Hands a call to the window's thread, where it runs later, after every call
// handed over before it. Called from a run's worker thread; must not block. A
// view that is gone may drop the calls.
using PostToWindowThread = std::function<void(std::function<void()> call)>;

// Told of every change, on the window's thread, after the change is made.
class MainControllerObserver {
 public:
  virtual ~MainControllerObserver() = default;
  virtual void onDirectoryChanged() {}
  virtual void onRowsCleared() {}
  // rows()[index] is new.
  virtual void onRowAppended(int /*index*/) {}
  // One log line, UTF-8, without its line end, with its kind (see LogLineKind).
  virtual void onLogLine(const std::string& /*line*/, LogLineKind /*kind*/) {}
  virtual void onStatusChanged(const std::string& /*status*/) {}
  virtual void onRunningChanged(bool /*running*/) {}
  virtual void onProgressChanged() {}
  // dialectCountsText() or dialectCountsInError() may have changed.
  virtual void onDialectCountsChanged() {}
  // The survey before a run found reasons to ask (the question, UTF-8): the
  // view asks it, yes or no, and gives the answer to answerQuestionBeforeRun.
  // Nothing runs meanwhile.
  virtual void onQuestionBeforeRun(const std::string& /*question*/) {}
};

class MainController {
 public:
  MainController(FileOpener opener, PostToWindowThread post);
  // Waits for a run under way to end: a file is never left between its backup
  // and its write because the window went away. Calls of the run still on
  // their way to the window's thread then do nothing.
  virtual ~MainController();

  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

  // The one observer, or none (nullptr). It must outlive its registration.
  void setObserver(MainControllerObserver* observer) { observer_ = observer; }

  // The directory a run walks (native path), empty until one is chosen.
  const std::string& directory() const { return directory_; }
  // None until the user picks one; a run without one only asks for it.
  std::optional<Dialect> dialect() const { return dialect_; }
  bool backup() const { return backup_; }
  // Whether a run mends configuration paths (RunOptions::fixPaths).
  bool fixPaths() const { return fixPaths_; }
  // Rows of the last real run, in the order its files were written, followed
  // by the rows of a preview made since (isPreviewRow).
  const std::vector<RunRow>& rows() const { return rows_; }
  // Every line logged since the start (UTF-8, without line ends).
  const std::vector<std::string>& log() const { return log_; }
  // The kind of each line of log(), in the same order.
  const std::vector<LogLineKind>& logKinds() const { return logKinds_; }
  // What the last run or preview came to, kept until the next task starts
  // or another folder is chosen: kStatusDone after a run that went through,
  // kStatusPreviewDone after a preview, kStatusStopped after a stopped one,
  // else the failure that ended it (kChooseDialectPrompt, "没有找到 Envir
  // 文件夹", the folder in use, "替换中断：…"); empty before any. A folder
  // that is not there starts nothing and leaves the rows and their status.
  const std::string& status() const { return status_; }
  // True while a task goes on the worker thread (run, preview or restore).
  bool running() const { return worker_.joinable(); }
  Task task() const { return running() ? task_ : Task::kNone; }
  // Whether the window may close now: nothing is under way.
  bool mayClose() const { return !running(); }
  // The last task that listed rows was a preview: its rows follow the last
  // real run's.
  bool previewRows() const { return previewRows_; }
  // The row (index into rows()) is a preview's: nothing was written for it,
  // there is nothing to restore; the views show it apart (grey).
  bool isPreviewRow(int row) const;
  // The text beside the dialect box (form::dialectCountsText) for the last
  // preview or run that walked its whole tree; empty before any, and again
  // once another folder is chosen.
  std::string dialectCountsText() const;
  // The counts point to another dialect than the one chosen now
  // (pointsElsewhere): the view shows them in the alert colour.
  bool dialectCountsInError() const;
  // A question before a run waits for its answer (onQuestionBeforeRun).
  bool awaitingAnswer() const { return awaitingAnswer_; }
  // Whether the folder box shows its path as an error (the alert colour): a
  // folder is chosen that is not there or is not a folder. A good path is
  // drawn as any text, so that red means something.
  bool directoryInError() const { return !directoryProblem().empty(); }
  // Counts of the run under way, or of the last one (its final counts once it ended).
  const RunProgress& progress() const { return progress_; }
  // The progress label's text: the counts of the run or preview under way or
  // last made, or how far a restore of several rows has come; empty before any.
  std::string progressText() const;

  // Takes the store of the remembered choices (or none), reads the folder, the
  // dialect, the backup choice and the path mend choice from it, and writes each change from now
  // on. It must outlive its registration.
  void setSettings(Settings* settings);
  // How the window last split its height between the pages and the log, as
  // the view wrote it (its own form, e.g. "400,200"); none before any.
  std::optional<std::string> rememberedSplit() const;
  void rememberSplit(std::string_view sizes);
  // What the next run reads; a run under way keeps what it started with.
  void setDialect(std::optional<Dialect> dialect);
  void setBackup(bool backup);
  // Remembered as the backup choice is.
  void setFixPaths(bool fixPaths);
  // Puts another converter in for the runs to come (tests); empty restores the
  // dialects' own.
  void setConverterFactory(ConverterFactory factory) { converterFactory_ = std::move(factory); }
  // The folder of the run history (native) for the runs to come, in place of
  // the user's own (tests).
  void setHistoryFolder(std::string folder) { historyFolder_ = std::move(folder); }
  // The run history's folder: the one set, else the user's; none when the
  // system names none.
  std::optional<std::string> historyFolder() const;
  // Another cap than kKeptContentLimit for the runs to come (tests).
  void setKeptContentLimit(size_t bytes) { keptLimit_ = bytes; }

  // The folder dialog closed: clears the status, and takes the picked folder
  // (native path) unless the user cancelled.
  void chooseDirectory(const std::optional<std::string>& picked);
  // The directory typed or pasted in (native path). The view shows it already:
  // the observer is not told.
  void setDirectory(std::string nativePath);
  // Things dragged from a file manager onto the window (native paths, in the
  // order given): the folder the window takes from them, or none when it
  // refuses them. The first one counts: a folder is taken, a file gives the
  // folder it is in; refused when nothing is dropped, the first is not there,
  // or a task is under way (the choices are closed then).
  std::optional<std::string> folderOfDrop(const std::vector<std::string>& paths) const;
  // Takes folderOfDrop's folder as the folder dialog's (chooseDirectory);
  // false, changing nothing, when the drop is refused.
  bool drop(const std::vector<std::string>& paths);
  // The same for the text of the folder box as the user typed it (UTF-8):
  // folderFromTyped, then its native path (as given when the system cannot
  // name it: the run then says the folder is not there).
  void typeDirectory(std::string_view typed);

  // The commands, as the views offer them.
  //
  // Whether the command can act now, the rows `selected` (indexes into
  // rows(), in the list's order) being selected: the menu greys the others.
  // Restoring waits for the task under way and has nothing to do for a
  // preview's rows; the changes need a selected row.
  bool enabled(WindowCommand command, const std::vector<int>& selected) const;
  // The yes-or-no question the view asks before the command, or none; the
  // command goes ahead only on yes. A run that would go ahead (a dialect
  // chosen, the directory there, no task under way) asks questionBeforeRun
  // when the last thing done was a preview of the same folder and dialect
  // that gave reasons to; else, without backups, form::kNoBackupQuestion.
  // Restoring every row's backup, when it would go ahead, asks
  // form::restoreAllQuestion.
  std::optional<std::string> questionBefore(WindowCommand command) const;
  // Does the command for the rows `selected` (in the list's order; -1 or an
  // index past the rows is no row): kShowChanges gives the changes of the
  // first one for the view to show, every other command nullopt.
  std::optional<RowChanges> perform(WindowCommand command, const std::vector<int>& selected = {});
  // A double-click on the row `clicked` of the list (-1: beside the rows,
  // then the first selected row counts): opens its file, or with Shift gives
  // its changes to show.
  std::optional<RowChanges> doubleClick(int clicked, const std::vector<int>& selected, bool shift);

  // Closing the window. The question before it, or none: while a run or a
  // preview goes on and has not been told to stop, form::kStopQuestion (yes
  // stops it).
  std::optional<std::string> questionBeforeClose() const;
  // The user closes the window (and said yes to the question, if any): true
  // when it closes now, nothing being under way (also when the task ended
  // while the question was asked). A run or preview is asked to stop and the
  // window stays, showing kStatusStopped and the rows written; closed again
  // while it stops, or during a restore (which cannot stop half-way),
  // closeWhenIdle() tells the view to close the window once the task has
  // ended (onRunningChanged(false)).
  bool close();
  bool closeWhenIdle() const { return closeWhenIdle_; }

  // What a row (index into rows()) shows in the list; empty for no row.
  RowText rowText(int row) const;

  // Unless the last thing done was a preview of the same folder and dialect,
  // first surveys the tree on the worker thread (Task::kSurvey, a dry run
  // that converts nothing and shows no rows or lines, only its progress).
  // When the survey found reasons to ask (questionBeforeRun), the view is
  // asked (onQuestionBeforeRun) and the run waits for the answer; else it
  // goes on at once. The run itself:
  // clears the status and the rows, logs a line with the time and the folder,
  // and starts a run on a worker thread. False, doing nothing, while a task is
  // under way; false after logging "目录不存在: <folder>" (or "不是目录:
  // <folder>" for a file) alone when the directory chosen is not a folder; false after the opening
  // line and kChooseDialectPrompt when no dialect is chosen, the run then being no more than that.
  bool startRun();
  // The same as a dry run: the rows and log lines a run would give, nothing
  // written. Its rows follow the last real run's, which stay and can still be
  // restored (a preview's replace the preview's before); they are marked
  // (isPreviewRow) and restoring does nothing for them.
  bool startPreview();
  // The answer to onQuestionBeforeRun's question: yes starts the run, no
  // logs that nothing was converted. Nothing when no question waits.
  void answerQuestionBeforeRun(bool yes);
  // Asks the run or preview under way to stop: it finishes the script it is
  // on, writes what it converted, logs kStatusStopped and ends. A restore
  // goes on to its end.
  void requestStop();

  // Opens the file of the row (index into rows(), -1 for none); does nothing
  // without a row. Logs "无法打开 <file>: 没有可以打开它的
  // 程序" when nothing could be started for it.
  void openFile(int row);
  // Restores the rows (indexes into rows(); those that are not are ignored)
  // on the worker thread and clears the status: one row by copying its backup
  // over its file, logging "恢复完成" on success; several as startRestoreAll
  // does, ending in "恢复完成". A row without a backup logs "<file> 恢复失败:
  // 没有备份" at once and is left out. False when a task is under way, no row
  // with a backup is given or the rows are a preview's.
  bool startRestoreSelected(const std::vector<int>& rows);
  // Copies the backup of every row that has one over its file on the worker thread, the
  // progress told as it goes on, logs each failure and then "全部恢复完成",
  // and clears the status. False when a task is under way or the rows are a
  // preview's.
  bool startRestoreAll();
  // Puts back the backups of a run of the history, as `restore --run` does
  // (files removed since stay removed, files changed since are kept and
  // logged), on the worker thread, logged as startRestoreAll logs; the run is
  // noted as restored once every file is back. The rows shown stay. False
  // when a task is under way, or (logged) when its report cannot be read or
  // names no backup.
  bool startRestoreRun(const HistoryEntry& run);

  // The two versions of a row's file: for a run with backups the backup and
  // the file now; without backups the old content the run kept and the file
  // now; for a preview the file now and the text it would become. Nullopt
  // without a row.
  std::optional<RowChanges> changesOf(int row) const;

 private:
  class Relay;

  const RunRow* rowAt(int row) const;
  // A run is to be confirmed first because it replaces scripts without
  // backups: backups are off, and the run would go ahead.
  bool needsNoBackupConfirmation() const;
  // The rows' backups can be put back now.
  bool restorable() const;
  // The row (index into rows()) has a backup to put back.
  bool hasBackup(int row) const;
  std::vector<RunRow> rowsWithBackups() const;
  // Why the directory chosen cannot be walked ("目录不存在: <folder>", "不是
  // 目录: <folder>"), or empty when it can (or none is chosen).
  std::string directoryProblem() const;
  bool startConversion(bool dryRun);
  // The task under way walks a tree and can stop: a run, a preview or a survey.
  bool stoppable() const;
  // The last look over the tree was of the folder and dialect chosen now.
  bool surveyFresh() const;
  // Starts the survey before a run (main_controller_survey.cc).
  bool startSurvey();
  // The survey ended: with what it found, or (none) stopped or failed with
  // this status.
  void finishSurvey(std::optional<TreeSurvey> survey, const std::string& status);
  void setDialectCounts(std::vector<DialectCount> counts);
  // The history record of the real run about to start, or none (said in the log).
  std::shared_ptr<HistoryRecord> startHistoryRecord();
  bool startRestore(std::vector<RunRow> rows, bool all);
  // Restores rows on the worker thread; done, when given, is called there with the result.
  bool launchRestore(std::vector<RunRow> rows, bool all, RestoreOptions options,
                     std::function<void(const RestoreResult&)> done);
  void setStatus(std::string status);
  void appendLog(const std::string& line, LogLineKind kind = LogLineKind::kInfo);
  void appendRestoreLog(const std::vector<LogLine>& lines);
  void appendRow(const RunRow& row, std::optional<std::string> kept);
  void updateProgress(const RunProgress& progress);
  void updateRestored(size_t done);
  // How a run or preview ended: its status, its counts when it went through,
  // the dialect counts of its tree, and for a preview what it found (none
  // when its walk did not end).
  struct RunEnd {
    std::string status;
    std::optional<RunCounts> counts;
    std::vector<DialectCount> dialectCounts;
    std::optional<TreeSurvey> survey;
  };
  void finishRun(RunEnd end);
  void finishRestore(const std::vector<LogLine>& log, size_t failed);
  void remember(std::string_view key, std::string_view value);

  FileOpener opener_;
  PostToWindowThread post_;
  MainControllerObserver* observer_ = nullptr;
  Settings* settings_ = nullptr;
  ConverterFactory converterFactory_;
  std::string directory_;
  std::optional<Dialect> dialect_;
  bool backup_ = true;
  bool fixPaths_ = true;
  std::vector<RunRow> rows_;
  // Beside each row: its old content (a preview: its new one) when the run
  // kept it, for the changes view.
  std::vector<std::optional<std::string>> kept_;
  // The directory the rows' run walked, to show their paths relative to it.
  std::string rowsDirectory_;
  // How many of the rows are the last real run's; the rest are a preview's,
  // of previewDirectory_.
  size_t runRows_ = 0;
  std::string previewDirectory_;
  bool previewRows_ = false;
  bool rowsBackedUp_ = false;
  std::vector<std::string> log_;
  std::vector<LogLineKind> logKinds_;
  std::string status_;
  RunProgress progress_;
  Task task_ = Task::kNone;
  Task lastTask_ = Task::kNone;  // what progressText tells of
  size_t restoreDone_ = 0;
  size_t restoreTotal_ = 0;
  size_t restoreFailed_ = 0;
  size_t keptLimit_ = kKeptContentLimit;
  std::optional<std::string> historyFolder_;
  // The last preview's or survey's findings; none once a run or restore started.
  std::optional<TreeSurvey> survey_;
  std::vector<DialectCount> dialectCounts_;
  bool awaitingAnswer_ = false;
  bool closeWhenIdle_ = false;
  std::atomic<bool> stop_{false};
  // Posted calls hold it weakly: one that arrives after the controller is
  // gone finds it expired and does nothing.
  std::shared_ptr<MainController*> self_;
  std::thread worker_;
};

}  // namespace qx

#endif  // QX_APP_CORE_MAIN_CONTROLLER_H_
