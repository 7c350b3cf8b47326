/*
 * Keeps the main window's state and runs a conversion on a worker thread. startRun clears the rows
 * and progress, copies the current choices into RunOptions and starts a thread that calls
 * runConversion with a Relay as its listener. The Relay wraps each report in a call handed to the
 * window thread, and each such call first checks a weak reference to self_, so calls that arrive
 * after the controller is destroyed do nothing. The worker always ends by posting finishRun, which
 * joins the thread, and running() reads joinability, so that join is what marks the run as over.
 */
#include "app/main_controller.h"

#include <exception>
#include <utility>

#include "run/restore.h"

namespace qx {

// Hands what a run reports on the worker thread to the window's thread. Every
// call goes through the same hook, which keeps their order.
class MainController::Relay : public RunListener {
 public:
  // Holds only a weak reference to the controller, so queued calls never keep a destroyed
  // controller alive.
  Relay(PostToWindowThread post, std::weak_ptr<MainController*> controller)
      : post_(std::move(post)), controller_(std::move(controller)) {}

  void onRow(const RunRow& row) override {
    post([row](MainController& c) { c.appendRow(row); });
  }
  // The window shows a line's text as it is, without the system's reason.
  void onLog(const LogLine& line) override {
    post([text = line.text](MainController& c) { c.appendLog(text); });
  }
  void onProgress(const RunProgress& progress) override {
    post([progress](MainController& c) { c.updateProgress(progress); });
  }
  void finished(const std::string& status, const std::optional<RunCounts>& counts) {
    post([status, counts](MainController& c) { c.finishRun(status, counts); });
  }

 private:
  template <typename F>
  void post(F call) {
    // The weak pointer is locked on the window thread when the call runs, not when it is posted.
    // Once the controller's self_ is gone, lock() yields null and the call is dropped.
    post_([controller = controller_, call = std::move(call)] {
      if (const auto alive = controller.lock()) call(**alive);
    });
  }

  PostToWindowThread post_;
  std::weak_ptr<MainController*> controller_;
};

MainController::MainController(FileOpener opener, PostToWindowThread post)
    : opener_(std::move(opener)),
      post_(std::move(post)),
      self_(std::make_shared<MainController*>(this)) {}

MainController::~MainController() {
  // Blocks until the worker returns, so a run is never cut off in the middle of a file.
  if (worker_.joinable()) worker_.join();
}

void MainController::chooseDirectory(const std::optional<std::string>& picked) {
  setStatus({});
  if (!picked) return;
  directory_ = *picked;
  if (observer_) observer_->onDirectoryChanged();
}

bool MainController::startRun() {
  // running() is worker_.joinable(). A worker that has returned but whose finishRun has not
  // arrived yet still counts as running.
  if (running()) return false;
  setStatus({});
  rows_.clear();
  if (observer_) observer_->onRowsCleared();
  progress_ = {};
  if (observer_) observer_->onProgressChanged();

  // The run gets copies of the choices, so a later setBackup or setDialect only affects the next
  // run.
  RunOptions options;
  options.directory = directory_;
  options.dialect = dialect_;
  options.backup = backup_;
  options.converterFactory = converterFactory_;
  // The lambda is mutable because the Relay's reporting methods are not const.
  worker_ = std::thread([relay = Relay(post_, self_), options = std::move(options)]() mutable {
    std::string status;
    std::optional<RunCounts> counts;
    try {
      const RunResult result = runConversion(options, &relay);
      status = result.status;
      counts = result.counts;
    } catch (const std::exception& e) {
      // The files already written stay listed; say that the walk did not finish.
      relay.onLog({LogKind::kFailure, std::string("替换中断：") + e.what(), {}});
    }
    // This is posted even after an exception; then status is empty and counts is nullopt, so
    // finishRun clears the status and leaves the counts alone.
    relay.finished(status, counts);
  });
  if (observer_) observer_->onRunningChanged(true);
  return true;
}

void MainController::openFile(int row) {
  const RunRow* target = rowAt(row);
  if (!target) return;
  // Nothing is reported when the program cannot be started.
  if (opener_) opener_(target->file);
  setStatus({});
}

void MainController::restoreSelected(int row) {
  const RunRow* target = rowAt(row);
  if (!target) return;
  for (const std::string& line : restoreOne(*target).log) appendLog(line);
  setStatus({});
}

void MainController::restoreAll() {
  const RestoreResult result = qx::restoreAll(rows_);
  setStatus({});
  for (const std::string& line : result.log) appendLog(line);
}

void MainController::clearStatus() {
  setStatus({});
}

const RunRow* MainController::rowAt(int row) const {
  // Rejects negative indexes and any index at or past the end. With 3 rows, -1 and 3 both give
  // nullptr.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

void MainController::setStatus(std::string status) {
  status_ = std::move(status);
  if (observer_) observer_->onStatusChanged(status_);
}

void MainController::appendLog(const std::string& line) {
  log_.push_back(line);
  if (observer_) observer_->onLogAppended(line);
}

void MainController::appendRow(const RunRow& row) {
  rows_.push_back(row);
  if (observer_) observer_->onRowAppended(static_cast<int>(rows_.size() - 1));
}

void MainController::updateProgress(const RunProgress& progress) {
  progress_ = progress;
  if (observer_) observer_->onProgressChanged();
}

void MainController::finishRun(const std::string& status, const std::optional<RunCounts>& counts) {
  // finished is the worker's last act, so this join returns promptly, and afterwards running() is
  // false.
  worker_.join();
  // counts is absent when the run threw.
  if (counts) {
    progress_.filesVisited = counts->checked;
    progress_.filesConverted = counts->converted;
    progress_.failed = counts->failed;
    progress_.warnings = counts->warnings;
    if (observer_) observer_->onProgressChanged();
  }
  setStatus(status);
  if (observer_) observer_->onRunningChanged(false);
}

}  // namespace qx
