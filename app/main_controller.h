// What the main window does, without any widget: the chosen directory, the
// dialect and backup choice, the commands (choose, run, preview, stop, open,
// restore one, some or all, show a row's changes), the result rows, the log
// and the status caption, and the choices remembered between sessions.
//
// Plain C++, so that every window (the Qt one, the Win32 one) is a thin view
// over the same behaviour. A controller lives on the window's thread and is
// used only from there. A run goes on a worker thread; what it reports comes
// back through the window's own "post this to my thread" hook, in exactly the
// order the run produced it. The view follows the controller through its
// observer. One task goes on the worker at a time: a run, a preview or a
// restore of several rows.
#ifndef QX_APP_MAIN_CONTROLLER_H_
#define QX_APP_MAIN_CONTROLLER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "run/log_line.h"
#include "run/run.h"

namespace qx {

// Caps the old (or, for a preview, the new) contents a run keeps for the
// changes view when the disk has no copy of them: a huge tree must not fill
// the memory. Files beyond it have nothing to compare.
inline constexpr size_t kKeptContentLimit = 64 << 20;

// What the worker thread is doing for the window.
enum class Task { kNone, kRun, kPreview, kRestore };

// The two versions of a converted file that its changes compare.
struct RowChanges {
  std::string label;   // the file's path as people read it (UTF-8)
  std::string before;  // GBK, as the file was
  std::string after;   // GBK, as it is now (a preview: as it would be)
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
  // One line, UTF-8, without its line end.
  virtual void onLogAppended(const std::string& /*line*/) {}
  // The same line with its kind, for views that mark failures and warnings;
  // by default it goes to onLogAppended.
  virtual void onLogLine(const std::string& line, LogKind /*kind*/) { onLogAppended(line); }
  virtual void onStatusChanged(const std::string& /*status*/) {}
  virtual void onRunningChanged(bool /*running*/) {}
  virtual void onProgressChanged() {}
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
  // Rows of the last run, in the order its files were written.
  const std::vector<RunRow>& rows() const { return rows_; }
  // The directory the rows' run walked, to show their paths relative to it.
  const std::string& rowsDirectory() const { return rowsDirectory_; }
  // Every line logged since the start (UTF-8, without line ends).
  const std::vector<std::string>& log() const { return log_; }
  // The kind of each line of log(), in the same order.
  const std::vector<LogKind>& logKinds() const { return logKinds_; }
  // Empty, or kStatusDone after a run, kStatusStopped after a stopped one.
  const std::string& status() const { return status_; }
  // True while a task goes on the worker thread (run, preview or restore).
  bool running() const { return worker_.joinable(); }
  Task task() const { return running() ? task_ : Task::kNone; }
  // Whether the window may close now: nothing is under way. While a run goes
  // on the view asks whether to stop it (requestStop) and closes once it ended.
  bool mayClose() const { return !running(); }
  // The rows are a preview's: nothing was written, there is nothing to restore.
  bool previewRows() const { return previewRows_; }
  // Counts of the run under way, or of the last one (its final counts once it ended).
  const RunProgress& progress() const { return progress_; }
  // The progress label's text: the counts of the run or preview under way or
  // last made, or how far a restore of several rows has come; empty before any.
  std::string progressText() const;

  // Takes the store of the remembered choices (or none), reads the folder, the
  // dialect and the backup choice from it, and writes each change from now on.
  // It must outlive its registration.
  void setSettings(Settings* settings);
  // What the next run reads; a run under way keeps what it started with.
  void setDialect(std::optional<Dialect> dialect);
  void setBackup(bool backup);
  // Puts another converter in for the runs to come (tests); empty restores the
  // dialects' own.
  void setConverterFactory(ConverterFactory factory) { converterFactory_ = std::move(factory); }
  // Another cap than kKeptContentLimit for the runs to come (tests).
  void setKeptContentLimit(size_t bytes) { keptLimit_ = bytes; }

  // The folder dialog closed: clears the status, and takes the picked folder
  // (native path) unless the user cancelled.
  void chooseDirectory(const std::optional<std::string>& picked);
  // The directory typed or pasted in (native path). The view shows it already:
  // the observer is not told.
  void setDirectory(std::string nativePath);

  // True when a run is to be confirmed first because it replaces scripts
  // without backups: backups are off, and the run would go ahead (a dialect
  // is chosen, the directory is there, no task is under way). The view asks
  // once per run.
  bool needsNoBackupConfirmation() const;
  // Clears the status and the rows, logs a line with the time and the folder,
  // and starts a run on a worker thread. False, doing nothing, while a task is
  // under way; false after logging "目录不存在" alone when the directory
  // chosen is not an existing folder.
  bool startRun();
  // The same as a dry run: the rows and log lines a run would give, nothing
  // written. Its rows are marked (previewRows()); restoring does nothing for them.
  bool startPreview();
  // Asks the run or preview under way to stop: it finishes the script it is
  // on, writes what it converted, logs kStatusStopped and ends. A restore
  // goes on to its end.
  void requestStop();

  // Opens the file of the row (index into rows(), -1 for none) and clears the
  // status; does nothing without a row. Logs "无法打开 <file>: 没有可以打开它的
  // 程序" when nothing could be started for it.
  void openFile(int row);
  // Copies the row's backup over its file, logging "恢复完成" on success, and
  // clears the status; does nothing without a row or for a preview's row.
  void restoreSelected(int row);
  // Restores the rows (indexes into rows(); those that are not are ignored)
  // on the worker thread: one row as restoreSelected(int) does, several as
  // restoreAll does, ending in "恢复完成". False when a task is under way, no
  // row is given or the rows are a preview's.
  bool startRestoreSelected(const std::vector<int>& rows);
  // Copies every row's backup over its file, logs each failure and then
  // "全部恢复完成", and clears the status. Does nothing for a preview's rows.
  void restoreAll();
  // restoreAll on the worker thread, the progress told as it goes on. False
  // when a task is under way or the rows are a preview's.
  bool startRestoreAll();
  void clearStatus();

  // The two versions of a row's file: for a run with backups the backup and
  // the file now; without backups the old content the run kept and the file
  // now; for a preview the file now and the text it would become. Nullopt
  // without a row.
  std::optional<RowChanges> changesOf(int row) const;

 private:
  class Relay;

  const RunRow* rowAt(int row) const;
  // A directory is chosen that is not an existing folder.
  bool directoryMissing() const;
  bool startConversion(bool dryRun);
  bool startRestore(std::vector<RunRow> rows, bool all);
  void setStatus(std::string status);
  void appendLog(const std::string& line, LogKind kind = LogKind::kInfo);
  void appendRestoreLog(const std::vector<LogLine>& lines);
  void appendRow(const RunRow& row, std::optional<std::string> kept);
  void updateProgress(const RunProgress& progress);
  void updateRestored(size_t done);
  // The run ended with this status, and these counts when it went through.
  void finishRun(const std::string& status, const std::optional<RunCounts>& counts);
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
  std::vector<RunRow> rows_;
  // Beside each row: its old content (a preview: its new one) when the run
  // kept it, for the changes view.
  std::vector<std::optional<std::string>> kept_;
  std::string rowsDirectory_;
  bool previewRows_ = false;
  bool rowsBackedUp_ = false;
  std::vector<std::string> log_;
  std::vector<LogKind> logKinds_;
  std::string status_;
  RunProgress progress_;
  Task task_ = Task::kNone;
  Task lastTask_ = Task::kNone;  // what progressText tells of
  size_t restoreDone_ = 0;
  size_t restoreTotal_ = 0;
  size_t restoreFailed_ = 0;
  size_t keptLimit_ = kKeptContentLimit;
  std::atomic<bool> stop_{false};
  // Posted calls hold it weakly: one that arrives after the controller is
  // gone finds it expired and does nothing.
  std::shared_ptr<MainController*> self_;
  std::thread worker_;
};

}  // namespace qx

#endif  // QX_APP_MAIN_CONTROLLER_H_
