// What the main window does, without any widget: the chosen directory, the
// dialect and backup choice, the commands (choose, run, open, restore one,
// restore all), the result rows, the log and the status caption.
//
// A controller lives on the window's thread and is used only from there. A run
// goes on a worker thread; what it reports is passed back to the controller's
// thread through queued calls, all from one sender to one receiver, so rows and
// log lines arrive in exactly the order the run produced them. The window
// follows the controller through its signals.
#ifndef QX_APP_MAIN_CONTROLLER_H_
#define QX_APP_MAIN_CONTROLLER_H_

#include <QObject>
#include <QString>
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

// Makes the converter of each file of a run (see RunOptions::converterFactory).
using ConverterFactory = std::function<std::unique_ptr<Converter>(Dialect, MessageSink)>;

class MainController : public QObject {
  Q_OBJECT

 public:
  explicit MainController(FileOpener opener, QObject* parent = nullptr);
  // Waits for a run under way to end: a file is never left between its backup
  // and its write because the window went away.
  ~MainController() override;

  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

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
  // Counts of the run under way, or of the last one.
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

 Q_SIGNALS:
  void directoryChanged();
  void rowsCleared();
  void rowAppended(int index);
  void logAppended(const QString& line);
  void statusChanged(const QString& status);
  void runningChanged(bool running);
  void progressChanged();

 private:
  class Relay;

  const RunRow* rowAt(int row) const;
  void setStatus(std::string status);
  void appendLog(const std::string& line);
  void appendRow(const RunRow& row);
  void updateProgress(const RunProgress& progress);
  void finishRun(const std::string& status);

  FileOpener opener_;
  ConverterFactory converterFactory_;
  std::string directory_;
  std::optional<Dialect> dialect_;
  bool backup_ = true;
  std::vector<RunRow> rows_;
  std::vector<std::string> log_;
  std::string status_;
  RunProgress progress_;
  std::thread worker_;
};

}  // namespace qx

#endif  // QX_APP_MAIN_CONTROLLER_H_
