// What the main window does, without any widget: the chosen directory, the
// dialect and backup choice, the commands (choose, run, open, restore one,
// restore all), the result rows, the log and the status caption.
//
// Plain C++, so that every window (the Qt one, the Win32 one) is a thin view
// over the same behaviour. A controller lives on the window's thread and is
// used only from there. A run goes on a worker thread; what it reports comes
// back through the window's own "post this to my thread" hook, in exactly the
// order the run produced it. The view follows the controller through its
// observer.
#ifndef QX_APP_MAIN_CONTROLLER_H_
#define QX_APP_MAIN_CONTROLLER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/run.h"

namespace qx {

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
  // Every line logged since the start (UTF-8, without line ends).
  const std::vector<std::string>& log() const { return log_; }
  // Empty, or kStatusDone after a run.
  const std::string& status() const { return status_; }
  bool running() const { return worker_.joinable(); }
  // Counts of the run under way, or of the last one (its final counts once it ended).
  const RunProgress& progress() const { return progress_; }

  // What the next run reads; a run under way keeps what it started with.
  void setDialect(std::optional<Dialect> dialect) { dialect_ = dialect; }
  void setBackup(bool backup) { backup_ = backup; }
  // Puts another converter in for the runs to come (tests); empty restores the
  // dialects' own.
  void setConverterFactory(ConverterFactory factory) { converterFactory_ = std::move(factory); }

  // The folder dialog closed: clears the status, and takes the picked folder
  // (native path) unless the user cancelled.
  void chooseDirectory(const std::optional<std::string>& picked);
  // Clears the status and the rows and starts a run on a worker thread. False,
  // doing nothing, while a run is under way.
  bool startRun();
  // Opens the file of the row (index into rows(), -1 for none) and clears the
  // status; does nothing without a row.
  void openFile(int row);
  // Copies the row's backup over its file, logging "恢复完成" on success, and
  // clears the status; does nothing without a row.
  void restoreSelected(int row);
  // Copies every row's backup over its file, logs each failure and then
  // "全部恢复完成", and clears the status.
  void restoreAll();
  void clearStatus();

 private:
  class Relay;

  const RunRow* rowAt(int row) const;
  void setStatus(std::string status);
  void appendLog(const std::string& line);
  void appendRow(const RunRow& row);
  void updateProgress(const RunProgress& progress);
  // The run ended with this status, and these counts when it went through.
  void finishRun(const std::string& status, const std::optional<RunCounts>& counts);

  FileOpener opener_;
  PostToWindowThread post_;
  MainControllerObserver* observer_ = nullptr;
  ConverterFactory converterFactory_;
  std::string directory_;
  std::optional<Dialect> dialect_;
  bool backup_ = true;
  std::vector<RunRow> rows_;
  std::vector<std::string> log_;
  std::string status_;
  RunProgress progress_;
  // Posted calls hold it weakly: one that arrives after the controller is
  // gone finds it expired and does nothing.
  std::shared_ptr<MainController*> self_;
  std::thread worker_;
};

}  // namespace qx

#endif  // QX_APP_MAIN_CONTROLLER_H_
